#include "platform/secret_wipe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace nuvra::platform {
namespace {

TEST(WipeSecretText, ZeroesTheWholeBufferInPlaceAndEmptiesTheText) {
  std::string text(200, 'k');
  text.resize(20);  // the bytes after the shorter text are still the longer one's
  const char* buffer = text.data();
  const std::size_t capacity = text.capacity();
  wipe_secret_text(text);
  EXPECT_TRUE(text.empty());
  ASSERT_EQ(text.data(), buffer) << "the buffer was replaced instead of overwritten";
  EXPECT_EQ(std::string(buffer, capacity), std::string(capacity, '\0'));
}

TEST(SecretBytes, AppendKeepsEveryByteAcrossGrowth) {
  std::vector<std::uint8_t> expected(1000);
  std::iota(expected.begin(), expected.end(), std::uint8_t{0});
  SecretBytes bytes;
  // Uneven pieces, so growth happens both within a piece's room and past it.
  std::size_t at = 0;
  for (std::size_t piece = 1; at < expected.size(); piece = piece % 7 + 1) {
    const std::size_t take = std::min(piece, expected.size() - at);
    bytes.append(std::span(expected).subspan(at, take));
    at += take;
  }
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.bytes().begin(), bytes.bytes().end()), expected);

  SecretBytes moved = std::move(bytes);
  EXPECT_EQ(moved.size(), expected.size());
  EXPECT_EQ(bytes.size(), 0u);  // NOLINT(bugprone-use-after-move): the moved-from state
}

}  // namespace
}  // namespace nuvra::platform
