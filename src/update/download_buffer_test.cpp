/*
 * Checks DownloadBuffer with 3 MiB + 777 patterned bytes, appended in pieces of three sizes, with
 * and without expect(). Then it checks the empty and one-byte cases.
 */
#include "update/download_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvra::update {
namespace {

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  // A plain i * 7 repeats every 256 bytes, and BLOCK_BYTES is a multiple of 256, so a block stored
  // at the wrong offset could still compare equal. Adding i / 251 breaks that period.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return data;
}

std::vector<std::uint8_t> joined(const DownloadBuffer& buffer) {
  std::vector<std::uint8_t> out;
  for (auto run : buffer.runs()) out.insert(out.end(), run.begin(), run.end());
  return out;
}

TEST(DownloadBuffer, KeepsEveryByteInOrderWithOrWithoutAKnownLength) {
  const auto data = pattern(3 * DownloadBuffer::BLOCK_BYTES + 777);
  for (const bool known_length : {false, true}) {
    // 16384 divides BLOCK_BYTES, while the other two piece sizes do not, so some pieces straddle
    // block boundaries.
    for (const std::size_t piece : {std::size_t{4093}, std::size_t{16384}, std::size_t{999983}}) {
      DownloadBuffer buffer;
      if (known_length) buffer.expect(data.size());
      for (std::size_t at = 0; at < data.size(); at += piece) {
        buffer.append(std::span(data).subspan(at, std::min(piece, data.size() - at)));
      }
      EXPECT_EQ(buffer.size(), data.size());
      EXPECT_EQ(buffer.first_bytes(8), std::vector<std::uint8_t>(data.begin(), data.begin() + 8));
      EXPECT_EQ(joined(buffer), data) << piece;
      // Without a length, three full 1 MiB blocks plus one holding 777 bytes give 4 runs. After
      // expect(), the single reserved block takes everything.
      EXPECT_EQ(buffer.runs().size(), known_length ? 1u : 4u);
      const auto whole = buffer.contiguous();
      EXPECT_TRUE(std::equal(whole.begin(), whole.end(), data.begin(), data.end()));
      EXPECT_EQ(buffer.runs().size(), 1u);
    }
  }
}

TEST(DownloadBuffer, ShortAndEmptyFiles) {
  DownloadBuffer empty;
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_TRUE(empty.first_bytes(8).empty());
  EXPECT_TRUE(empty.runs().empty());
  EXPECT_TRUE(empty.contiguous().empty());
  DownloadBuffer one;
  one.append(std::vector<std::uint8_t>{'M'});
  EXPECT_EQ(one.first_bytes(8), std::vector<std::uint8_t>{'M'});
}

}  // namespace
}  // namespace nuvra::update
