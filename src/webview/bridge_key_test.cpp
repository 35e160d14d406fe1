/*
 * Checks the Z85 encoder against fixed vectors and the bridge key's length, character set,
 * freshness and matching rules.
 */
#include "webview/bridge_key.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace nuvra::webview {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
  const std::vector<std::uint8_t> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes), "HelloWorld");
  EXPECT_EQ(z85_encode(std::vector<std::uint8_t>{0, 0, 0, 0}), "00000");
  EXPECT_EQ(z85_encode(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}), "%nSc0");
}

TEST(BridgeKey, TwentyZ85CharactersFreshEachTime) {
  std::set<std::string> keys;
  for (int i = 0; i < 8; ++i) {
    const std::string key = make_bridge_key();
    EXPECT_EQ(key.size(), 20u);
    // None of these characters is in the Z85 alphabet, so no key may hold one.
    EXPECT_EQ(key.find_first_of("\"'\\` \n"), std::string::npos) << key;
    keys.insert(key);
  }
  // Eight keys from eight calls must all differ.
  EXPECT_EQ(keys.size(), 8u);
}

TEST(BridgeKey, MatchesOnlyTheSameKey) {
  const std::string key = "HelloWorldHelloWorld";
  struct Row {
    std::string given;
    bool matches;
  };
  // Near misses: last letter in another case, a trailing space, one character short, and empty.
  const Row rows[] = {
      {key, true},
      {"HelloWorldHelloWorlD", false},
      {"HelloWorldHelloWorld ", false},
      {"HelloWorldHelloWorl", false},
      {"", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(bridge_key_matches(key, row.given), row.matches) << row.given;
  EXPECT_FALSE(bridge_key_matches("", ""));
}

}  // namespace
}  // namespace nuvra::webview
