/*
 * Checks that both decoders report identical failure texts for malformed input and decode
 * canonical input to the same bytes. It also checks that encoding matches the RFC 4648 vectors and
 * round-trips through the decoder.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvra {
namespace {

TEST(DecodeBase64Strict, NamesTheFaultLikeTheReferenceDecoder) {
  struct DecodeFailure {
    const char* input;
    const char* error;
  };
  // In the 43-symbol text, the last three symbols carry no padding, so padding fails. In the text
  // ending "HyB=", B leaves a set bit below the two decoded bytes and is named at offset
  // 40+3-1=42. "AQ===" passes the trailing-byte check because its last byte is "=", then fails
  // inside the first quad.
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
    auto result = decode_base64(c.input);
    ASSERT_FALSE(result.ok()) << c.input;
    EXPECT_EQ(result.error(), c.error) << c.input;
    // The text variant shares the decoder, so its error must match byte for byte.
    auto text = decode_base64_text(c.input);
    ASSERT_FALSE(text.ok()) << c.input;
    EXPECT_EQ(text.error(), c.error) << c.input;
  }
}

TEST(DecodeBase64Strict, DecodesCanonicalText) {
  struct Case {
    const char* input;
    std::vector<std::uint8_t> bytes;
  };
  // "+/+/" covers the two symbols past letters and digits: 62, 63, 62, 63 pack into FB FF BF.
  const Case cases[] = {
      {"", {}},
      {"AQ==", {1}},
      {"AQI=", {1, 2}},
      {"AQID", {1, 2, 3}},
      {"+/+/", {0xFB, 0xFF, 0xBF}},
      {"AQIDBA==", {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    auto result = decode_base64(c.input);
    ASSERT_TRUE(result.ok()) << c.input << ": " << result.error();
    EXPECT_EQ(*result, c.bytes) << c.input;
    auto text = decode_base64_text(c.input);
    ASSERT_TRUE(text.ok()) << c.input << ": " << text.error();
    EXPECT_EQ(*text, std::string(c.bytes.begin(), c.bytes.end())) << c.input;
  }
}

TEST(EncodeBase64, PadsWithTheStandardAlphabetAndDecodesBack) {
  // RFC 4648, section 10.
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : vectors) EXPECT_EQ(encode_base64(std::string_view(bytes)), text);
  EXPECT_EQ(encode_base64(std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");

  std::vector<std::uint8_t> every_byte;
  for (int i = 0; i < 256; ++i) every_byte.push_back(static_cast<std::uint8_t>(i));
  // Tail slices of 0..255 cover all three group remainders, and the 256-byte slice holds every
  // byte value.
  for (std::size_t length : {1u, 2u, 3u, 32u, 256u}) {
    const std::vector<std::uint8_t> bytes(every_byte.end() - length, every_byte.end());
    EXPECT_EQ(decode_base64(encode_base64(bytes)).value(), bytes) << length;
  }
}

}  // namespace
}  // namespace nuvra
