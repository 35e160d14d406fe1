/*
 * Table-driven tests of the UTF-8 helpers. The decode_utf8_sequence rows pin the code point,
 * length and well-formedness of the first sequence, and the decode_utf8 rows pin one U+FFFD per
 * maximal ill-formed subpart. append_utf8 is checked by decoding what it writes back.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace nuvra {
namespace {

// U+FFFD in UTF-8, the bytes append_utf8 writes for REPLACEMENT_CHARACTER.
constexpr std::string_view FFFD = "\xEF\xBF\xBD";

TEST(Utf8Sequence, DecodesWellFormedAndMeasuresIllFormedSubparts) {
  struct Row {
    std::string_view text;
    char32_t code_point;
    std::size_t length;
    bool well_formed;
  };
  // An ill-formed row's length is where the check failed: "\xE0\x80\xA0" stops at 0x80, below the
  // 0xA0 floor after 0xE0, so its length is 1, while "\xE2\x82" runs out before its second
  // continuation byte, so its length is 2.
  const Row rows[] = {
      {"a", U'a', 1, true},
      {std::string_view("\0", 1), 0, 1, true},
      {"\xC3\xA9x", 0xE9, 2, true},
      {"\xE2\x82\xAC", 0x20AC, 3, true},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\xEF\xBF\xBD", 0xFFFD, 3, true},  // a real U+FFFD is well formed
      {"\xC0\xA0", 0xFFFD, 1, false},     // overlong blank: the lead alone
      {"\xC1\xBF", 0xFFFD, 1, false},
      {"\xE0\x80\xA0", 0xFFFD, 1, false},  // overlong three-byte form
      {"\xF0\x80\x80\xA0", 0xFFFD, 1, false},
      {"\xED\xA0\x80", 0xFFFD, 1, false},  // surrogate
      {"\xED\xBF\xBF", 0xFFFD, 1, false},
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", 0xFFFD, 1, false},
      {"\xFF", 0xFFFD, 1, false},
      {"\x80", 0xFFFD, 1, false},  // lone continuation byte
      {"\x85", 0xFFFD, 1, false},
      {"\xE2\x82", 0xFFFD, 2, false},  // truncated: the whole subpart
      {"\xF0\x9F\x98", 0xFFFD, 3, false},
      {"\xF0\x9F\x98"
       "a",
       0xFFFD, 3, false},
      {"\xE2(", 0xFFFD, 1, false},
  };
  for (const Row& row : rows) {
    // Labels any failure in the loop with the row's text.
    SCOPED_TRACE(testing::PrintToString(std::string(row.text)));
    const Utf8Sequence sequence = decode_utf8_sequence(row.text);
    EXPECT_EQ(sequence.code_point, row.code_point);
    EXPECT_EQ(sequence.length, row.length);
    EXPECT_EQ(sequence.well_formed, row.well_formed);
  }
}

TEST(DecodeUtf8, ReplacesEachMaximalSubpartOnce) {
  // A failed sequence leaves its later bytes to start new ones. "\xED\xA0\x80" stops at 0xA0,
  // above 0x9F after 0xED, and then 0xA0 and 0x80 are each a lone continuation, giving three
  // U+FFFD. In "\xE2\x82\xE2\x82\xAC" the second 0xE2 ends the first subpart and begins a whole
  // euro sign.
  const std::pair<std::string, std::string> rows[] = {
      {"", ""},
      {"plain ascii text, long enough to take the eight-byte path",
       "plain ascii text, long enough to take the eight-byte path"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + std::string(FFFD) + "b"},
      {"\xC0\xA0", std::string(FFFD) + std::string(FFFD)},
      {"\xED\xA0\x80", std::string(FFFD) + std::string(FFFD) + std::string(FFFD)},
      {"\xE2\x82", std::string(FFFD)},
      {"\xF0\x9F\x98"
       "a",
       std::string(FFFD) + "a"},
      {"\xE2\x82\xE2\x82\xAC", std::string(FFFD) + "\xE2\x82\xAC"},
      {"x\xF4\x90\x80\x80y",
       "x" + std::string(FFFD) + std::string(FFFD) + std::string(FFFD) + std::string(FFFD) + "y"},
  };
  for (const auto& [bytes, text] : rows) {
    EXPECT_EQ(decode_utf8(bytes), text) << testing::PrintToString(bytes);
  }
}

TEST(DecodeUtf8, SkipsTheGivenPrefix) {
  // Start 3 passes over the UTF-8 byte-order mark, and the second call shows that a repair copies
  // nothing from before start.
  EXPECT_EQ(decode_utf8("\xEF\xBB\xBFok", 3), "ok");
  EXPECT_EQ(decode_utf8("\xEF\xBB\xBF\xFFok", 3), std::string(FFFD) + "ok");
}

TEST(IsWellFormedUtf8, RejectsAnyIllFormedSubpartAnywhere) {
  struct Row {
    std::string_view text;
    bool well_formed;
  };
  // One bad sequence anywhere makes the whole text ill-formed, including a lone lead byte at the
  // end.
  const Row rows[] = {
      {"", true},
      {"plain ascii", true},
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", true},
      {"\xC3", false},               // cut short at the end
      {"ok\xC0\xAFok", false},       // overlong
      {"\xED\xA0\x80", false},       // surrogate
      {"\xF4\x90\x80\x80", false},   // past U+10FFFF
      {"\xE2\x82\xACx\xFF", false},  // a stray byte after good text
  };
  for (const Row& row : rows) {
    EXPECT_EQ(is_well_formed_utf8(row.text), row.well_formed) << row.text;
  }
}

TEST(AppendUtf8, RoundTripsEveryLengthClass) {
  // Each length class is tried on both sides of its boundary, up to U+10FFFF. A length equal to
  // the size shows that the output is a single sequence.
  for (const char32_t c :
       {U'\0', U'A', char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
        char32_t{0xFFFD}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string text;
    append_utf8(text, c);
    const Utf8Sequence sequence = decode_utf8_sequence(text);
    EXPECT_TRUE(sequence.well_formed);
    EXPECT_EQ(sequence.code_point, c);
    EXPECT_EQ(sequence.length, text.size());
  }
}

}  // namespace
}  // namespace nuvra
