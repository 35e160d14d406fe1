/*
 * Tests release version parsing against canonical text and precedence against an ordered list.
 * Rejected texts include ones with surrounding blanks, path characters, or numbers beyond 64 bits.
 */
#include "base/release_version.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvra {
namespace {

// No trimming is done, so " 2.0.91", "2.0.90 " and "2.0.91\n" are not versions. "2.0.91/../../x"
// fails because "/" is no identifier character.
TEST(ReleaseVersion, ParsesStrictSemanticVersionsWithOneOptionalV) {
  struct Row {
    const char* text;
    const char* canonical;  // nullptr: not a version
  };
  const Row rows[] = {
      {"2.0.91", "2.0.91"},
      {"v2.0.91", "2.0.91"},
      {"0.0.0", "0.0.0"},
      {"10.20.30", "10.20.30"},
      {"1.2.3-rc.1+build.007", "1.2.3-rc.1+build.007"},
      {"1.2.3-0.a-b.x", "1.2.3-0.a-b.x"},
      {"18446744073709551615.0.0", "18446744073709551615.0.0"},
      {"vv2.0.91", nullptr},
      {"V2.0.91", nullptr},
      {"2.0", nullptr},
      {"2.0.91.1", nullptr},
      {"02.0.91", nullptr},
      {"2.0.91-01", nullptr},
      {"2.0.91-", nullptr},
      {"2.0.91-rc..1", nullptr},
      {"2.0.91+", nullptr},
      {"2.0.91-r_c", nullptr},
      {" 2.0.91", nullptr},
      {"2.0.91\n", nullptr},
      {"2.0.-1", nullptr},
      {"2..90", nullptr},
      {"2.0.90 ", nullptr},
      {"18446744073709551616.0.0", nullptr},
      {"2.0.91/../../x", nullptr},
      {"", nullptr},
  };
  for (const Row& row : rows) {
    const auto version = parse_release_version(row.text);
    if (row.canonical == nullptr) {
      EXPECT_FALSE(version) << row.text;
    } else {
      ASSERT_TRUE(version) << row.text;
      EXPECT_EQ(version->text(), row.canonical);
    }
  }
}

TEST(ReleaseVersion, PrecedenceFollowsSemanticVersioning) {
  // In ascending order, as the Semantic Versioning text lists them, then beyond.
  const std::vector<const char*> ascending = {
      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
      "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
      "1.0.1",        "1.1.0",         "2.0.0-1",          "2.0.0-99999999999999999999",
      "2.0.0",        "2.0.90",        "2.0.91-rc.1",      "2.0.91",
      "10.0.0"};
  // Every ordered pair is compared, and i <=> j is the expected answer, so this covers both
  // directions and self-equality. "99999999999999999999" sorts by length even though it does not
  // fit 64 bits.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const auto a = parse_release_version(ascending[i]);
      const auto b = parse_release_version(ascending[j]);
      ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[j];
      EXPECT_EQ(compare_precedence(*a, *b), i <=> j) << ascending[i] << " vs " << ascending[j];
    }
  }
  // Build metadata is left out of precedence, so "+a" changes nothing.
  EXPECT_EQ(
      compare_precedence(*parse_release_version("2.0.91+a"), *parse_release_version("2.0.91")),
      std::strong_ordering::equal);
}

}  // namespace
}  // namespace nuvra
