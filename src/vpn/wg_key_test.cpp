#include "vpn/wg_key.h"

#include <gtest/gtest.h>

#include <string>

#include "vpn/base64_strict.h"

namespace nuvra::vpn {
namespace {

constexpr const char* KEY_1_TO_32 = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=";

struct DecodeFailure {
  const char* input;
  const char* error;
};

TEST(DecodeBase64Strict, NamesTheFaultLikeTheReferenceDecoder) {
  const DecodeFailure cases[] = {
      {"AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA", "Invalid padding"},
      {"AQ=", "Invalid padding"},
      {"AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyB=", "Invalid last symbol 66, offset 42."},
      {"AR==", "Invalid last symbol 82, offset 1."},
      {"AQID!AUG", "Invalid symbol 33, offset 4."},
      {"AQID\n", "Invalid symbol 10, offset 4."},
      {"AQ==AQ==", "Invalid symbol 61, offset 2."},
      {"AQ===", "Invalid symbol 61, offset 2."},
      {"A===", "Invalid symbol 61, offset 1."},
      {"AQ=A", "Invalid symbol 61, offset 2."},
      {"AQ-D", "Invalid symbol 45, offset 2."},
      {"A", "Invalid input length: 1"},
      {"AQIDB", "Invalid input length: 5"},
  };
  for (const auto& c : cases) {
    auto result = decode_base64_strict(c.input);
    ASSERT_FALSE(result.ok()) << c.input;
    EXPECT_EQ(result.error(), c.error) << c.input;
  }
}

TEST(DecodeBase64Strict, DecodesCanonicalText) {
  struct Case {
    const char* input;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"", {}},
      {"AQ==", {1}},
      {"AQI=", {1, 2}},
      {"AQID", {1, 2, 3}},
      {"+/+/", {0xFB, 0xFF, 0xBF}},
      {"AQIDBA==", {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    auto result = decode_base64_strict(c.input);
    ASSERT_TRUE(result.ok()) << c.input << ": " << result.error();
    EXPECT_EQ(*result, c.bytes) << c.input;
  }
}

TEST(DecodeWgKey, AcceptsA32ByteKeyWithBlanksAround) {
  auto key = decode_wg_key(std::string(" \t") + KEY_1_TO_32 + "\r\n");
  ASSERT_TRUE(key.ok()) << key.error();
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(key->bytes()[i], i + 1);
}

TEST(DecodeWgKey, RefusesBadBase64AndWrongLengths) {
  const DecodeFailure cases[] = {
      {"AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA", "chave base64 inválida: Invalid padding"},
      {"not a key", "chave base64 inválida: Invalid symbol 32, offset 3."},
      {"AAECAwQFBgcICQoLDA0ODw==", "chave com 16 bytes (esperado 32)"},
      {"", "chave com 0 bytes (esperado 32)"},
      {"AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAh", "chave com 33 bytes (esperado 32)"},
  };
  for (const auto& c : cases) {
    auto result = decode_wg_key(c.input);
    ASSERT_FALSE(result.ok()) << c.input;
    EXPECT_EQ(result.error(), c.error) << c.input;
  }
}

}  // namespace
}  // namespace nuvra::vpn
