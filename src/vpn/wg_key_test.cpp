/*
 * Checks decode_wg_key on one known key surrounded by blanks, and on malformed or wrong-length
 * texts with their exact error texts.
 */
#include "vpn/wg_key.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvra::vpn {
namespace {

constexpr const char* KEY_1_TO_32 = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=";

struct DecodeFailure {
  const char* input;
  const char* error;
};

TEST(DecodeWgKey, AcceptsA32ByteKeyWithBlanksAround) {
  auto key = decode_wg_key(std::string(" \t") + KEY_1_TO_32 + "\r\n");
  ASSERT_TRUE(key.ok()) << key.error();
  // Byte i must equal i + 1, as the constant's name says.
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(key->bytes()[i], i + 1);
}

TEST(DecodeWgKey, RefusesBadBase64AndWrongLengths) {
  // Missing padding and an inner blank are decoder errors; valid Base64 of 16, 0 or 33 bytes gets
  // past decoding and fails the length check, the empty text included.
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
