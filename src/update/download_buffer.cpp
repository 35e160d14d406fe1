/*
 * Bytes are kept in blocks. If expect() runs first, one block is reserved for the whole total;
 * otherwise new 1 MiB blocks are started as each fills. Readers walk the blocks in order, and
 * contiguous() merges them into a single block.
 */
#include "update/download_buffer.h"

#include <algorithm>

namespace nuvra::update {

void DownloadBuffer::expect(std::size_t total) {
  // Only an untouched buffer takes the reservation; a total of 0 leaves it with no block.
  if (blocks_.empty() && total > 0) {
    blocks_.emplace_back();
    blocks_.back().reserve(total);
  }
}

void DownloadBuffer::append(std::span<const std::uint8_t> piece) {
  size_ += piece.size();
  while (!piece.empty()) {
    // A block is full at its capacity, which reserve makes at least the size asked for; bytes
    // beyond the expected total spill into BLOCK_BYTES blocks.
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
      blocks_.emplace_back();
      blocks_.back().reserve(BLOCK_BYTES);
    }
    std::vector<std::uint8_t>& block = blocks_.back();
    const std::size_t taken = std::min(piece.size(), block.capacity() - block.size());
    block.insert(block.end(), piece.begin(), piece.begin() + taken);
    piece = piece.subspan(taken);
  }
}

std::vector<std::uint8_t> DownloadBuffer::first_bytes(std::size_t count) const {
  std::vector<std::uint8_t> out;
  for (const auto& block : blocks_) {
    if (out.size() == count) break;
    const std::size_t taken = std::min(count - out.size(), block.size());
    out.insert(out.end(), block.begin(), block.begin() + taken);
  }
  return out;
}

std::vector<std::span<const std::uint8_t>> DownloadBuffer::runs() const {
  std::vector<std::span<const std::uint8_t>> out;
  for (const auto& block : blocks_) {
    if (!block.empty()) out.emplace_back(block);
  }
  return out;
}

std::span<const std::uint8_t> DownloadBuffer::contiguous() {
  if (blocks_.size() > 1) {
    std::vector<std::uint8_t> whole;
    whole.reserve(size_);
    for (auto& block : blocks_) {
      whole.insert(whole.end(), block.begin(), block.end());
      // Swapping with an empty vector frees each block as soon as it has been copied.
      std::vector<std::uint8_t>().swap(block);
    }
    blocks_.clear();
    blocks_.push_back(std::move(whole));
  }
  if (blocks_.empty()) return {};
  return blocks_.front();
}

}  // namespace nuvra::update
