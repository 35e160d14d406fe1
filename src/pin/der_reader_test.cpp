/*
 * Checks der_read_tlv against a table of inputs that must be either read or refused, comparing
 * each result's sizes and pointers with the input buffer. A second test shows that bytes after an
 * element go to rest without being read.
 */
#include "pin/der_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace nuvra::pin {
namespace {

struct TlvCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  // Expected sizes when an element is read; nullopt when nothing is.
  std::optional<std::size_t> value_size;
  // The offset of the content from the first byte: 2 for the short form, and 2 plus the count of
  // length bytes for the long form. It is used only when value_size is set.
  std::size_t header_size = 0;
};

TEST(DerReadTlv, ReadsOrRefusesByTable) {
  const std::vector<TlvCase> cases = {
      {"empty", {}, std::nullopt},
      {"one byte", {0x30}, std::nullopt},
      {"short form", {0x30, 0x02, 0xAA, 0xBB}, 2, 2},
      {"empty content", {0x05, 0x00}, 0, 2},
      {"short form longer than buffer", {0x30, 0x03, 0xAA, 0xBB}, std::nullopt},
      {"non-minimal long form", {0x04, 0x81, 0x02, 0xAA, 0xBB}, 2, 3},
      {"two length bytes", {0x04, 0x82, 0x00, 0x01, 0xAA}, 1, 4},
      {"four length bytes", {0x04, 0x84, 0x00, 0x00, 0x00, 0x01, 0xAA}, 1, 6},
      {"four length bytes beyond buffer", {0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA}, std::nullopt},
      {"indefinite form", {0x30, 0x80, 0x00, 0x00}, std::nullopt},
      {"five length bytes", {0x04, 0x85, 0, 0, 0, 0, 1, 0xAA}, std::nullopt},
      {"0xFF length byte", {0x04, 0xFF, 0x00}, std::nullopt},
      {"length bytes missing", {0x04, 0x82, 0x01}, std::nullopt},
      {"no length bytes after 0x81", {0x04, 0x81}, std::nullopt},
      // The high-tag-number form is not recognised: the next byte is the length.
      {"tag with low five bits set", {0x1F, 0x01, 0xAA}, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto element = der_read_tlv(c.bytes);
    // Only whether an element was read is compared here, so refused cases never look at their
    // sizes and keep header_size at its default.
    ASSERT_EQ(element.has_value(), c.value_size.has_value());
    if (!element) continue;
    EXPECT_EQ(element->tag, c.bytes[0]);
    EXPECT_EQ(element->value.size(), *c.value_size);
    EXPECT_EQ(element->value.data(), c.bytes.data() + c.header_size);
    EXPECT_EQ(element->element.data(), c.bytes.data());
    EXPECT_EQ(element->element.size(), c.header_size + *c.value_size);
    // Each table input is exactly one element long, so nothing may be left over.
    EXPECT_TRUE(element->rest.empty());
  }
}

TEST(DerReadTlv, LeavesTrailingBytesInRest) {
  const std::vector<std::uint8_t> bytes = {0x02, 0x01, 0x07, 0xDE, 0xAD};
  const auto element = der_read_tlv(bytes);
  ASSERT_TRUE(element);
  EXPECT_EQ(element->element.size(), 3u);
  ASSERT_EQ(element->rest.size(), 2u);
  // Tag 0x02, length 0x01 and content 0x07 take three bytes, so rest starts at offset 3.
  EXPECT_EQ(element->rest.data(), bytes.data() + 3);
  // The rest is not looked at, even when it is not an element itself.
  EXPECT_FALSE(der_read_tlv(element->rest));
}

}  // namespace
}  // namespace nuvra::pin
