#include "net/charset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "encoding/encoding.h"

namespace nuvra::net {
namespace {

using namespace std::string_literals;

TEST(CharsetLabelTest, EveryLabelOfTheStandardsTableResolves) {
  std::ifstream in(std::string(NUVRA_SOURCE_DIR) + "/tests/data/encodings.json");
  ASSERT_TRUE(in) << "tests/data/encodings.json not found";
  int labels = 0;
  for (const auto& group : nlohmann::json::parse(in)) {
    for (const auto& encoding : group["encodings"]) {
      for (const auto& label : encoding["labels"]) {
        std::string text = label;
        // Every encoding a label names has a decoder; none falls back to UTF-8 unseen.
        std::string name = encoding["name"];
        lower_ascii_in_place(name);
        const auto named = encoding::encoding_named(name);
        EXPECT_TRUE(named) << text;
        EXPECT_EQ(encoding_for_label(text), named) << text;
        ++labels;
      }
    }
  }
  EXPECT_EQ(labels, 228);  // the current table, not the 2015 one of 217 labels
}

TEST(CharsetLabelTest, LabelsTheStandardAddedSince2015DecodeTheBody) {
  struct Row {
    const char* label;
    std::string body;
    std::string text;
  } rows[] = {
      {"unicode", "a\0\xe9\0"s, "a\u00e9"},
      {"UCS-2", "a\0"s, "a"},
      {"csunicode", "a\0"s, "a"},
      {"iso-10646-ucs-2", "a\0"s, "a"},
      {"unicodefeff", "a\0"s, "a"},
      {"unicodeFFFE", "\0a\0\xe9"s, "a\u00e9"},
      {"koi8-ru", "\xae\xbe", "\u045e\u040e"},
      {"unicode11utf8", "\xc3\xa9", "\u00e9"},
      {"x-unicode20utf8", "\xc3\xa9", "\u00e9"},
      // The label of the replacement encoding itself: the body is not read at all.
      {"replacement", "caf\xc3\xa9", "\ufffd"},
  };
  for (const auto& row : rows) {
    const auto encoding = encoding_for_label(row.label);
    ASSERT_TRUE(encoding) << row.label;
    EXPECT_EQ(encoding::decode(row.body, *encoding), row.text) << row.label;
  }
}

TEST(CharsetLabelTest, WhiteSpaceAndCaseAreIgnored) {
  EXPECT_EQ(encoding_for_label(" \tISO-8859-1\n\f\r"), encoding::Encoding::windows_1252);
  EXPECT_EQ(encoding_for_label("Latin1"), encoding::Encoding::windows_1252);
  EXPECT_EQ(encoding_for_label("UTF8"), encoding::Encoding::utf_8);
  EXPECT_EQ(encoding_for_label("\u00a0utf-8"), std::nullopt);  // not ASCII white space
  EXPECT_EQ(encoding_for_label("utf-7"), std::nullopt);
  EXPECT_EQ(encoding_for_label(""), std::nullopt);
}

TEST(DecodeTextTest, EncodingsMarksAndMalformedBytes) {
  struct Row {
    std::string bytes;
    const char* encoding;
    std::string text;
  } rows[] = {
      {"caf\xe9 \x80 \x81 \x9f", "windows-1252", "caf\u00e9 \u20ac \u0081 \u0178"},
      {"\xef\xbb\xbf"
       "caf\xc3\xa9",
       "windows-1252", "caf\u00e9"},
      {"\xff\xfe"
       "a\0\xe9\0"s,
       "utf-8", "a\u00e9"},
      {"\xfe\xff\0a\0\xe9"s, "windows-1251", "a\u00e9"},
      {"ok \xc3\x28 \xff", "utf-8", "ok \ufffd( \ufffd"},
      {"\xe2\x82", "utf-8", "\ufffd"},
      // UTF-8: each maximal ill-formed subpart is one U+FFFD; the byte that ends it starts
      // what follows. Surrogates, overlong forms and values above U+10FFFF are ill-formed.
      {"\xed\xa0\x80", "utf-8", "\ufffd\ufffd\ufffd"},
      {"\xe0\x80\xaf", "utf-8", "\ufffd\ufffd\ufffd"},
      {"\xc0\xaf\xc1\xbf", "utf-8", "\ufffd\ufffd\ufffd\ufffd"},
      {"\xf4\x90\x80\x80", "utf-8", "\ufffd\ufffd\ufffd\ufffd"},
      {"\xf5\xf8\xfe\xff\x80", "utf-8", "\ufffd\ufffd\ufffd\ufffd\ufffd"},
      {"a\xf0\x9f\x98\x62", "utf-8", "a\ufffdb"},
      {"0123456789abcdef\xc3\xa9\xffxyzuvwst\x80", "utf-8",
       "0123456789abcdef\u00e9\ufffdxyzuvwst\ufffd"},
      {"\xf0\x9f\x98", "utf-8", "\ufffd"},
      {"\xe2\x82\xe2\x82\xac", "utf-8", "\ufffd\u20ac"},
      {"\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf \xef\xbf\xbf \xed\x9f\xbf", "utf-8",
       "\U0001F600 \U0010FFFF \uFFFF \uD7FF"},
      {"plain ascii\x7f\0"s, "utf-8", "plain ascii\x7f\0"s},
      {"\xcf\xf0\xe8", "windows-1251", "\u041f\u0440\u0438"},
      {"\xa4", "iso-8859-15", "\u20ac"},
      {"\x82\xa0", "shift_jis", "\u3042"},
      // Where ICU's converters, which once decoded these, differ from the standard.
      {"\x80 \x85\x40", "shift_jis", "\u0080 \ufffd@"},
      {"\x80", "euc-kr", "\ufffd"},
      {"\x80", "euc-jp", "\ufffd"},
      {"\x80", "gbk", "\u20ac"},
      {"\x80", "iso-8859-16", "\u0080"},
      {"\xae\xbe", "koi8-u", "\u045e\u040e"},
      {"a\0\xd8"s, "utf-16le", "a\ufffd"},
      {"\x41\x80", "x-user-defined", "A\uf780"},
      {"anything", "replacement", "\ufffd"},
      {"", "replacement", ""},
      {"\xef\xbb\xbf", "utf-8", ""},
  };
  for (const auto& row : rows)
    EXPECT_EQ(encoding::decode(row.bytes, *encoding::encoding_named(row.encoding)), row.text)
        << row.encoding;
}

}  // namespace
}  // namespace nuvra::net
