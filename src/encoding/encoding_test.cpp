#include "encoding/encoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace nuvra::encoding {
namespace {

using namespace std::string_literals;

struct Row {
  Encoding encoding;
  std::string bytes;
  std::string text;
};

void expect_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    EXPECT_EQ(decode_with(row.encoding, row.bytes), row.text)
        << encoding_name(row.encoding) << " of " << testing::PrintToString(row.bytes);
  }
}

// The standard's indexes as the vendored file has them, which the tables are made from.
nlohmann::json vendored_indexes() {
  std::ifstream in(std::string(NUVRA_SOURCE_DIR) + "/src/encoding/data/indexes.json");
  EXPECT_TRUE(in) << "src/encoding/data/indexes.json not found";
  return nlohmann::json::parse(in);
}

TEST(SingleByteTest, EveryByteOfEveryIndexAsTheVendoredFileSays) {
  const nlohmann::json indexes = vendored_indexes();
  int checked = 0;
  for (const auto& [name, index] : indexes.items()) {
    if (index.size() != 128) continue;
    const auto encoding = encoding_named(name);
    ASSERT_TRUE(encoding) << name;
    std::string all_bytes;
    std::string expected;
    for (int byte = 0; byte < 256; ++byte) {
      all_bytes.push_back(static_cast<char>(byte));
      append_utf8(expected, byte < 0x80                    ? char32_t(byte)
                            : index[byte - 0x80].is_null() ? REPLACEMENT_CHARACTER
                                                           : index[byte - 0x80].get<char32_t>());
    }
    EXPECT_EQ(decode_with(*encoding, all_bytes), expected) << name;
    if (name == "iso-8859-8") {
      EXPECT_EQ(decode_with(Encoding::iso_8859_8_i, all_bytes), expected);
    }
    ++checked;
  }
  EXPECT_EQ(checked, 27);
}

// The two bytes of a pointer: a lead byte from `lead_base` and a trail byte from 0x40,
// skipping the trail bytes the encoding leaves out (from `gap` on, `gap_skip` of them).
std::string pair_of(std::size_t pointer, std::size_t trails, int lead_base, int trail_base,
                    std::size_t gap, int gap_skip) {
  const std::size_t trail = pointer % trails;
  return {static_cast<char>(lead_base + pointer / trails),
          static_cast<char>(trail_base + trail + (trail >= gap ? gap_skip : 0))};
}

TEST(IndexTest, EveryPointerOfEveryPairAsTheVendoredFileSays) {
  const nlohmann::json indexes = vendored_indexes();
  struct Pairs {
    Encoding encoding;
    const char* index;
    std::size_t pointers;
    std::string (*bytes_of)(std::size_t pointer);
  } encodings[] = {
      {Encoding::shift_jis, "jis0208", 11280,
       [](std::size_t p) {
         std::string bytes = pair_of(p, 188, 0x81, 0x40, 0x3F, 1);
         if (p >= 31 * 188) bytes[0] = static_cast<char>(bytes[0] + 0x40);  // leads 0xE0 on
         return bytes;
       }},
      {Encoding::euc_jp, "jis0208", 94 * 94,
       [](std::size_t p) { return pair_of(p, 94, 0xA1, 0xA1, 94, 0); }},
      {Encoding::euc_jp, "jis0212", 94 * 94,
       [](std::size_t p) { return "\x8f" + pair_of(p, 94, 0xA1, 0xA1, 94, 0); }},
      {Encoding::euc_kr, "euc-kr", 126 * 190,
       [](std::size_t p) { return pair_of(p, 190, 0x81, 0x41, 190, 0); }},
      {Encoding::gb18030, "gb18030", 126 * 190,
       [](std::size_t p) { return pair_of(p, 190, 0x81, 0x40, 0x3F, 1); }},
      {Encoding::big5, "big5", 126 * 157,
       [](std::size_t p) { return pair_of(p, 157, 0x81, 0x40, 0x3F, 0x22); }},
  };
  for (const Pairs& pairs : encodings) {
    const nlohmann::json& index = indexes[pairs.index];
    ASSERT_GE(index.size(), pairs.pointers) << pairs.index;
    int mismatches = 0;
    for (std::size_t pointer = 0; pointer < pairs.pointers && mismatches < 5; ++pointer) {
      const std::string bytes = pairs.bytes_of(pointer);
      std::string expected;
      if (pairs.encoding == Encoding::shift_jis && pointer >= 8836 && pointer <= 10715) {
        append_utf8(expected, char32_t(0xE000 + pointer - 8836));  // the user-defined area
      } else if (pairs.encoding == Encoding::big5 &&
                 (pointer == 1133 || pointer == 1135 || pointer == 1164 || pointer == 1166)) {
        continue;  // a letter and a combining mark, checked on their own below
      } else if (index[pointer].is_null()) {
        append_utf8(expected, REPLACEMENT_CHARACTER);
        if (static_cast<unsigned char>(bytes.back()) < 0x80) expected += bytes.back();
      } else {
        append_utf8(expected, index[pointer].get<char32_t>());
      }
      const std::string text = decode_with(pairs.encoding, bytes);
      if (text != expected) ++mismatches;
      EXPECT_EQ(text, expected) << pairs.index << " pointer " << pointer << " in "
                                << encoding_name(pairs.encoding);
    }
  }
}

TEST(SingleByteTest, WhereOtherConvertersDisagree) {
  expect_rows({
      {Encoding::iso_8859_16, "\x80\x9f", "\u0080\u009f"},
      {Encoding::koi8_u, "\xae\xbe", "\u045e\u040e"},
      {Encoding::windows_1253, "\xaa", "\ufffd"},
      {Encoding::windows_1255, "\xca", "\u05ba"},
      {Encoding::windows_874, "\xdb\xde\xfc\xff", "\ufffd\ufffd\ufffd\ufffd"},
      {Encoding::windows_1252, "\x81\x8d\x8f\x90\x9d", "\u0081\u008d\u008f\u0090\u009d"},
      {Encoding::x_user_defined, "a\x80\xff", "a\uf780\uf7ff"},
      {Encoding::replacement, "abc", "\ufffd"},
      {Encoding::replacement, "", ""},
  });
}

TEST(Gb18030Test, TwoAndFourByteSequencesAndTheirFailures) {
  expect_rows({
      {Encoding::gbk, "\x80", "\u20ac"},
      {Encoding::gb18030, "\x80\xff", "\u20ac\ufffd"},
      {Encoding::gbk, "\x81\x40\xa1\xa1", "\u4e02\u3000"},
      // The eighteen pointers GB18030-2022 took out of the Private Use Area.
      {Encoding::gb18030, "\xa6\xd9\xa6\xda\xa6\xf3", "\ufe10\ufe12\ufe19"},
      {Encoding::gbk, "\xfe\x59\xfe\xa0", "\u9fb4\u9fbb"},
      {Encoding::gb18030, "\xa8\xbc", "\u1e3f"},
      // A lead byte and a byte that cannot follow it: an ASCII one is read again.
      {Encoding::gb18030, "\x81\x20\x81\x7f", "\ufffd \ufffd\x7f"},
      {Encoding::gb18030, "\x81\xff", "\ufffd"},
      // Four-byte ranges at their edges, and the one pointer outside them.
      {Encoding::gb18030, "\x81\x30\x81\x30", "\u0080"},
      {Encoding::gb18030, "\x84\x31\xa4\x39", "\uffff"},
      {Encoding::gb18030, "\x84\x31\xa5\x30", "\ufffd"},
      {Encoding::gb18030, "\x8f\x39\xfe\x39", "\ufffd"},
      {Encoding::gb18030, "\x90\x30\x81\x30", "\U00010000"},
      {Encoding::gb18030, "\xe3\x32\x9a\x35", "\U0010ffff"},
      {Encoding::gb18030, "\xe3\x32\x9a\x36", "\ufffd"},
      {Encoding::gb18030, "\x81\x35\xf4\x37", "\ue7c7"},
      // A broken four-byte sequence: every byte after the first is read again.
      {Encoding::gb18030, "\x81\x30\x81\x20", "\ufffd0\ufffd "},
      {Encoding::gb18030, "\x81\x30\x20", "\ufffd0 "},
      {Encoding::gb18030, "\x81\x30\x81\x81\x30\x81\x30", "\ufffd0\u4e960\ufffd"},
      // The input ends inside a sequence: one U+FFFD for all of it.
      {Encoding::gb18030, "a\x81", "a\ufffd"},
      {Encoding::gb18030, "a\x81\x30", "a\ufffd"},
      {Encoding::gb18030, "a\x81\x30\x81", "a\ufffd"},
  });
}

TEST(Big5Test, PairsTwoCodePointPointersAndFailures) {
  expect_rows({
      {Encoding::big5, "\xa4\x40", "\u4e00"},
      {Encoding::big5, "\xc8\x7a", "\U000200cc"},
      {Encoding::big5, "\x88\x62\x88\x64", "\u00ca\u0304\u00ca\u030c"},
      {Encoding::big5, "\x88\xa3\x88\xa5", "\u00ea\u0304\u00ea\u030c"},
      {Encoding::big5, "\x80\xff", "\ufffd\ufffd"},
      {Encoding::big5, "\xa4\x30", "\ufffd0"},
      {Encoding::big5, "\xa4\x80", "\ufffd"},
      // A pointer the index leaves empty: the ASCII trail byte is read again.
      {Encoding::big5, "\x81\x40", "\ufffd@"},
      {Encoding::big5, "a\xa4", "a\ufffd"},
  });
}

TEST(EucJpTest, Jis0208Jis0212KatakanaAndFailures) {
  expect_rows({
      {Encoding::euc_jp, "\xa4\xa2", "\u3042"},
      {Encoding::euc_jp, "\x8e\xb1", "\uff71"},
      {Encoding::euc_jp, "\x8f\xa2\xaf", "\u02d8"},
      {Encoding::euc_jp, "\x80", "\ufffd"},
      {Encoding::euc_jp, "\x8e\xe0", "\ufffd"},
      {Encoding::euc_jp, "\x8f\xa1\xa1", "\ufffd"},
      {Encoding::euc_jp, "\x8f\x41", "\ufffdA"},
      {Encoding::euc_jp, "\x8f\xa2\x41", "\ufffdA"},
      {Encoding::euc_jp, "\xa4\x41", "\ufffdA"},
      // After a JIS X 0212 character the next pair is JIS X 0208 again.
      {Encoding::euc_jp, "\x8f\xa2\xaf\xa4\xa2", "\u02d8\u3042"},
      {Encoding::euc_jp, "a\xa4", "a\ufffd"},
      {Encoding::euc_jp, "a\x8f\xa2", "a\ufffd"},
  });
}

TEST(Iso2022JpTest, EscapesStatesAndBareEscape) {
  expect_rows({
      {Encoding::iso_2022_jp, "a\x1b$B\x24\x22\x1b(Bb", "a\u3042b"},
      {Encoding::iso_2022_jp, "\x1b$@\x24\x22", "\u3042"},
      {Encoding::iso_2022_jp, "\x1b(J\x5c\x7e", "\u00a5\u203e"},
      {Encoding::iso_2022_jp, "\x1b(I\x31\x60", "\uff71\ufffd"},
      {Encoding::iso_2022_jp, "\x0e\x0f\x80", "\ufffd\ufffd\ufffd"},
      // A bare ESC, at the end or before a byte that starts no escape.
      {Encoding::iso_2022_jp, "a\x1b", "a\ufffd"},
      {Encoding::iso_2022_jp, "\x1bx", "\ufffdx"},
      {Encoding::iso_2022_jp, "\x1b\x1b(Ba", "\ufffda"},
      // An escape that is not one of the four: its bytes are read again as text.
      {Encoding::iso_2022_jp, "\x1b$x", "\ufffd$x"},
      {Encoding::iso_2022_jp, "\x1b$", "\ufffd$"},
      {Encoding::iso_2022_jp, "\x1b$B\x1b(", "\ufffd\ufffd"},
      // Two escapes with nothing between them.
      {Encoding::iso_2022_jp, "\x1b(B\x1b(Ba", "\ufffda"},
      {Encoding::iso_2022_jp, "\x1b$B\x1b(Ba", "\ufffda"},
      // The input ends or an escape comes between the two bytes of a character.
      {Encoding::iso_2022_jp, "\x1b$B\x24", "\ufffd"},
      {Encoding::iso_2022_jp, "\x1b$B\x24\x1b(Ba", "\ufffda"},
      {Encoding::iso_2022_jp, "\x1b$B\x24\x0a", "\ufffd"},
  });
}

TEST(ShiftJisTest, PairsSingleBytesUserDefinedAreaAndFailures) {
  expect_rows({
      {Encoding::shift_jis, "\x82\xa0\x87\x40", "\u3042\u2460"},
      {Encoding::shift_jis, "\x80\x5c\x7e", "\u0080\\~"},
      {Encoding::shift_jis, "\xb1\xdf", "\uff71\uff9f"},
      {Encoding::shift_jis, "\xa0\xfd\xfe\xff", "\ufffd\ufffd\ufffd\ufffd"},
      {Encoding::shift_jis, "\xf0\x40\xf9\xfc", "\ue000\ue757"},
      // The last pointer of the user-defined area and the first past it, from the index.
      {Encoding::shift_jis, "\xf9\xfc\xfa\x40", "\ue757\u2170"},
      {Encoding::shift_jis, "\x85\x40", "\ufffd@"},
      {Encoding::shift_jis, "\x82\x20", "\ufffd "},
      {Encoding::shift_jis, "\x82\xfd", "\ufffd"},
      {Encoding::shift_jis, "a\x82", "a\ufffd"},
  });
}

TEST(EucKrTest, PairsAndFailures) {
  expect_rows({
      {Encoding::euc_kr, "\xb0\xa1\x81\x41", "\uac00\uac02"},
      {Encoding::euc_kr, "\x80\xff", "\ufffd\ufffd"},
      {Encoding::euc_kr, "\xb0\x30", "\ufffd0"},
      {Encoding::euc_kr, "\xb0\xff", "\ufffd"},
      {Encoding::euc_kr, "a\xb0", "a\ufffd"},
  });
}

TEST(Utf16Test, SurrogatesOddLengthsAndByteOrder) {
  expect_rows({
      {Encoding::utf_16le, "\x3d\xd8\x00\xde"s, "\U0001f600"},
      {Encoding::utf_16be, "\xd8\x3d\xde\x00"s, "\U0001f600"},
      {Encoding::utf_16le,
       "\x3d\xd8"
       "a\0"s,
       "\ufffda"},
      {Encoding::utf_16be, "\xd8\x3d\xd8\x3d\xde\x00"s, "\ufffd\U0001f600"},
      {Encoding::utf_16le, "\x00\xdc"s, "\ufffd"},
      {Encoding::utf_16le, "a\0b"s, "a\ufffd"},
      {Encoding::utf_16le, "\x3d\xd8", "\ufffd"},
      {Encoding::utf_16le, "\x3d\xd8x", "\ufffd"},
  });
}

TEST(Utf8Test, EdgesOfTheValidRangesBytesThatStartNothingAndTheAsciiFastPath) {
  expect_rows({
      {Encoding::utf_8, "\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf \xef\xbf\xbf \xed\x9f\xbf",
       "\U0001F600 \U0010FFFF \uFFFF \uD7FF"},
      {Encoding::utf_8, "\xf5\xf8\xfe\xff\x80", "\ufffd\ufffd\ufffd\ufffd\ufffd"},
      // Runs of eight ASCII bytes between other bytes.
      {Encoding::utf_8, "0123456789abcdef\xc3\xa9\xffxyzuvwst\x80",
       "0123456789abcdef\u00e9\ufffdxyzuvwst\ufffd"},
      {Encoding::utf_8, "plain ascii\x7f\0"s, "plain ascii\x7f\0"s},
  });
}

TEST(DecodeTest, ByteOrderMarkOverridesEveryFallback) {
  EXPECT_EQ(decode("\xff\xfe"
                   "a\0"s,
                   Encoding::replacement),
            "a");
  EXPECT_EQ(decode("\xfe\xff\0a"s, Encoding::shift_jis), "a");
  EXPECT_EQ(decode("\xef\xbb\xbf\xc3\xa9", Encoding::windows_1252), "\u00e9");
  EXPECT_EQ(decode("\xc3\xa9", Encoding::windows_1252), "\u00c3\u00a9");
  EXPECT_EQ(decode("\xef\xbb\xbf", Encoding::utf_8), "");
}

}  // namespace
}  // namespace nuvra::encoding
