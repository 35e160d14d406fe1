/*
 * Tests the text helpers: ASCII-only case folding and character classes, digit checks, unsigned
 * parsing, both kinds of trimming, percent decoding and encoding, and the three splitters. Many
 * rows are edge inputs: non-ASCII bytes, embedded NULs, empty strings, and malformed UTF-8 that
 * must be left alone.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace nuvra {
namespace {

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(to_ascii_lower("Content-TYPE: UTF-8"), "content-type: utf-8");
  // The UTF-8 bytes of É and İ are outside A–Z, so they pass through unchanged.
  EXPECT_EQ(to_ascii_lower("\xC3\x89TAT \xC4\xB0"), "\xC3\x89tat \xC4\xB0");  // É and İ stay
  // "@[`{" sit right next to the letter ranges, which tests the range bounds.
  EXPECT_EQ(to_ascii_lower("@[`{"), "@[`{");
  EXPECT_TRUE(equals_ignore_ascii_case("CharSet", "charset"));
  EXPECT_FALSE(equals_ignore_ascii_case("charset", "charse"));
  EXPECT_FALSE(equals_ignore_ascii_case("\xC3\x89", "\xC3\xA9"));
  EXPECT_FALSE(equals_ignore_ascii_case("@", "`"));
}

TEST(AsciiCharacterClasses, HoldOnlyTheirAsciiCharacters) {
  std::string alpha, digits, alphanumeric, upper;
  // All 256 byte values are tried, including those that are negative when char is signed.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    if (is_ascii_alpha(ch)) alpha += ch;
    if (is_ascii_digit(ch)) digits += ch;
    if (is_ascii_alphanumeric(ch)) alphanumeric += ch;
    if (ascii_upper(ch) != ch) upper += ascii_upper(ch);
  }
  EXPECT_EQ(alpha, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(digits, "0123456789");
  EXPECT_EQ(alphanumeric, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(upper, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

TEST(IsAsciiDigits, OnlyNonEmptyRunsOfZeroToNine) {
  EXPECT_TRUE(is_ascii_digits("0"));
  EXPECT_TRUE(is_ascii_digits("0123456789"));
  EXPECT_FALSE(is_ascii_digits(""));
  EXPECT_FALSE(is_ascii_digits("12a"));
  EXPECT_FALSE(is_ascii_digits(" 12"));
  EXPECT_FALSE(is_ascii_digits("+1"));
  // A non-ASCII digit's UTF-8 bytes are not ASCII digits.
  EXPECT_FALSE(is_ascii_digits("\xD9\xA1"));  // ARABIC-INDIC DIGIT ONE
}

TEST(ParseUnsigned, ReadsPlainDecimalsThatFit) {
  // Unlike release version numbers, "008" is accepted here. The range is checked after each digit,
  // so the value stays within max * 10 + 9 and the 23-digit row cannot overflow uint64_t.
  const std::pair<std::string_view, std::optional<std::uint16_t>> rows[] = {
      {"0", 0},
      {"+8", 8},
      {"008", 8},
      {"65535", 65535},
      {"65536", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [text, value] : rows)
    EXPECT_EQ(parse_unsigned<std::uint16_t>(text), value) << text;
  EXPECT_EQ(parse_unsigned<std::uint8_t>("255"), 255);
  EXPECT_EQ(parse_unsigned<std::uint8_t>("256"), std::nullopt);
}

TEST(TrimAsciiWhiteSpace, TrimsTheSixBlanksOnly) {
  // NUL is not one of the six blanks, and a no-break space is two non-ASCII bytes.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {" \t\r\n\v\fa b\f\v\n\r\t ", "a b"},
      {"", ""},
      {" \n ", ""},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space is not ASCII
      {std::string_view("\0x\0", 3), std::string_view("\0x\0", 3)},
  };
  for (const auto& [text, trimmed] : rows) EXPECT_EQ(trim_ascii_white_space(text), trimmed);
}

TEST(PercentDecode, TwoHexDigitsMakeAByteAndEverythingElseStays) {
  struct Row {
    std::string_view text;
    std::string_view decoded;
  } rows[] = {
      {"%41%62c", "Abc"}, {"%e2%82%AC", "\xE2\x82\xAC"},
      {"100%", "100%"},   {"%4", "%4"},
      {"%4g%41", "%4gA"}, {"%%41", "%A"},
      {"a%2Fb", "a/b"},   {"%00", std::string_view("\0", 1)},
  };
  for (const auto& row : rows) EXPECT_EQ(percent_decode(row.text), row.decoded) << row.text;
}

using Pieces = std::vector<std::string_view>;

TEST(PercentEncode, EncodesExactlyTheBytesOfTheSetInUpperCaseHex) {
  // The nine bytes include a NUL. "~" and " " are outside the C0 control set and stay, while é's
  // two UTF-8 bytes are each encoded.
  EXPECT_EQ(percent_encode(std::string_view("a\0b\x1F\x7F~ \xC3\xA9", 9),
                           in_c0_control_percent_encode_set),
            "a%00b%1F%7F~ %C3%A9");
  // A lambda with no captures converts to the PercentEncodeSet function pointer.
  const PercentEncodeSet spaces_and_c0 = [](unsigned char byte) {
    return byte == ' ' || in_c0_control_percent_encode_set(byte);
  };
  // The literal "%20" is not an encode-set byte, so its "%" is copied and not encoded again.
  EXPECT_EQ(percent_encode("a b%20\xFF", spaces_and_c0), "a%20b%20%FF");
  EXPECT_EQ(percent_encode("", spaces_and_c0), "");
  std::string out = "x";
  append_percent_encoded(out, '\n', in_c0_control_percent_encode_set);
  append_percent_encoded(out, '/', in_c0_control_percent_encode_set);
  EXPECT_EQ(out, "x%0A/");
}

TEST(SplitWords, SplitsOnRunsOfAsciiBlanks) {
  // Runs of mixed blanks count as one separator, and blanks at either end make no empty words.
  EXPECT_EQ(split_words("  10.0.0.1 \t 17\r\n"), (Pieces{"10.0.0.1", "17"}));
  EXPECT_EQ(split_words("a\vb\fc"), (Pieces{"a", "b", "c"}));
  EXPECT_TRUE(split_words(" \n").empty());
  EXPECT_EQ(split_words("one"), (Pieces{"one"}));
}

TEST(SplitWords, SplitsOnlyOnTheNamedWhiteSpace) {
  EXPECT_EQ(split_words("  default-src  'self' ", " "), (Pieces{"default-src", "'self'"}));
  // When only " " is named, tab and newline stay inside the words.
  EXPECT_EQ(split_words("a\tb c\n", " "), (Pieces{"a\tb", "c\n"}));
  EXPECT_TRUE(split_words("   ", " ").empty());
}

TEST(Split, KeepsEveryPieceEmptyOnesIncluded) {
  // A separator at either end or doubled yields empty pieces, and "" is a single empty piece.
  const std::pair<std::string_view, Pieces> rows[] = {
      {"1.2.3", {"1", "2", "3"}},
      {"", {""}},
      {".", {"", ""}},
      {"a..b.", {"a", "", "b", ""}},
      {"no separator", {"no separator"}},
  };
  for (const auto& [text, pieces] : rows) EXPECT_EQ(split(text, '.'), pieces) << text;
}

TEST(SplitLines, EndsLinesAtLineFeedsAndDropsTheCarriageReturnBeforeOne) {
  // A "\r" stays unless a "\n" comes right after it.
  const std::pair<std::string_view, Pieces> rows[] = {
      {"a\nb", {"a", "b"}},       {"a\nb\n", {"a", "b"}}, {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}}, {"\n", {""}},           {"", {}},
      {"a\rb\r", {"a\rb\r"}},  // no line feed follows: the carriage returns stay
      {"a\r\r\n", {"a\r"}},
  };
  for (const auto& [text, lines] : rows) {
    EXPECT_EQ(split_lines(text), lines) << testing::PrintToString(std::string(text));
  }
}

TEST(TrimUnicodeWhiteSpace, TrimsWellFormedWhiteSpaceAndNothingElse) {
  // Blanks from U+3000, U+00A0, U+2028, U+205F, U+0085 and U+1680 are trimmed. Broken sequences,
  // lone bytes, an overlong encoding, a byte-order mark and a zero-width space are not white
  // space. U+2000 inside the text stays.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"\t a b \v\f", "a b"},
      {"\xE3\x80\x80 Ethernet 2\xC2\xA0\n", "Ethernet 2"},
      {"\xE2\x80\xA8x\xE2\x81\x9F", "x"},
      {"\xC2\x85x\xE1\x9A\x80", "x"},
      {" \n ", ""},
      {"", ""},
      {"\xC2 x \xA0", "\xC2 x \xA0"},      // broken sequences are not blanks
      {"\x85x\xA0", "\x85x\xA0"},          // nor are lone bytes of NEL and NBSP
      {"\xC0\xA0x", "\xC0\xA0x"},          // nor an overlong blank
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // a byte-order mark is no white space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // nor a zero-width space
      {" a \xE2\x80\x80 b ", "a \xE2\x80\x80 b"},
  };
  for (const auto& [text, trimmed] : rows) {
    EXPECT_EQ(trim_unicode_white_space(text), trimmed) << testing::PrintToString(std::string(text));
  }
}

}  // namespace
}  // namespace nuvra
