/*
 * Checks label resolution against a JSON copy of the standard's label table, decodes sample bodies
 * under newer labels, and pins the trimming and case rules.
 */
#include "net/charset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "encoding/encoding.h"

namespace nuvra::net {
namespace {

using namespace std::string_literals;

// Walks groups, then encodings, then labels; each label must resolve to the same encoding that the
// lowercased encoding name yields, and the total count pins the table's size.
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
  // Decoding through the resolved encoding shows that each label reaches a working decoder, not
  // just a table row.
  for (const auto& row : rows) {
    const auto encoding = encoding_for_label(row.label);
    ASSERT_TRUE(encoding) << row.label;
    EXPECT_EQ(encoding::decode(row.body, *encoding), row.text) << row.label;
  }
}

TEST(CharsetLabelTest, WhiteSpaceAndCaseAreIgnored) {
  // Only tab, line feed, form feed, carriage return and space are trimmed, from both ends; the
  // trimmed label names the same encoding as latin1.
  EXPECT_EQ(encoding_for_label(" \tISO-8859-1\n\f\r"), encoding::Encoding::windows_1252);
  EXPECT_EQ(encoding_for_label("Latin1"), encoding::Encoding::windows_1252);
  EXPECT_EQ(encoding_for_label("UTF8"), encoding::Encoding::utf_8);
  EXPECT_EQ(encoding_for_label("\u00a0utf-8"), std::nullopt);  // not ASCII white space
  // A label absent from the table, and the empty label, give nothing rather than a default
  // encoding.
  EXPECT_EQ(encoding_for_label("utf-7"), std::nullopt);
  EXPECT_EQ(encoding_for_label(""), std::nullopt);
}

}  // namespace
}  // namespace nuvra::net
