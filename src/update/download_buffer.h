// The downloaded installer in memory, held once: it cannot go to disk before its
// signature has been checked, and it is never copied whole while it grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nuvra::update {

class DownloadBuffer {
 public:
  // Size of the blocks used when the length is not known in advance.
  static constexpr std::size_t BLOCK_BYTES = 1 << 20;

  // Makes room for a download of `total` bytes in one run; call before the first append.
  void expect(std::size_t total);
  void append(std::span<const std::uint8_t> piece);

  std::uint64_t size() const { return size_; }
  // Up to `count` bytes from the start.
  std::vector<std::uint8_t> first_bytes(std::size_t count) const;
  // The stored runs, in order.
  std::vector<std::span<const std::uint8_t>> runs() const;
  // The whole file as one run. The run is filled while the blocks are released one by
  // one, so the memory written never exceeds the file plus one block.
  std::span<const std::uint8_t> contiguous();

 private:
  std::vector<std::vector<std::uint8_t>> blocks_;
  std::uint64_t size_ = 0;
};

}  // namespace nuvra::update
