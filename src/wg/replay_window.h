// Sliding window over received transport counters (the RFC 6479 ring of bit blocks):
// accepts each counter once and refuses counters too far behind the newest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nuvra::wg {

class ReplayWindow {
 public:
  static constexpr std::size_t BLOCKS = 32;
  static constexpr std::size_t BLOCK_BITS = 64;
  // One block is kept free so that advancing never clears bits still inside the window.
  static constexpr std::uint64_t WINDOW = (BLOCKS - 1) * BLOCK_BITS;

  // Records `counter` when it is new and inside the window. Call only after the packet
  // carrying it authenticated, so forged counters cannot move the window.
  bool accept(std::uint64_t counter);

 private:
  std::array<std::uint64_t, BLOCKS> blocks_{};
  std::uint64_t newest_ = 0;
};

}  // namespace nuvra::wg
