// Packets waiting for a session. Bounded: when full, the oldest packet makes room, since
// fresh packets are the ones still worth delivering. Slot buffers are kept and reused, so
// a warmed-up queue allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "wg/constants.h"

namespace nuvra::wg {

class PacketQueue {
 public:
  void push(std::span<const std::uint8_t> packet);
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  std::span<const std::uint8_t> front() const { return slots_[head_]; }
  void pop();
  void clear();

 private:
  std::array<std::vector<std::uint8_t>, MAX_QUEUED_PACKETS> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace nuvra::wg
