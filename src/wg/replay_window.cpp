/*
 * Keeps one bit per counter in a ring of 64-bit blocks. A newer counter advances newest_ and
 * zeroes the blocks it moves past. An older counter must lie within WINDOW of newest_, and a bit
 * that is already set means a replay.
 */
#include "wg/replay_window.h"

#include <algorithm>

#include "wg/constants.h"

namespace nuvra::wg {

bool ReplayWindow::accept(std::uint64_t counter) {
  if (counter >= REJECT_AFTER_MESSAGES) return false;
  const std::uint64_t block = counter / BLOCK_BITS;
  if (counter > newest_) {
    const std::uint64_t newest_block = newest_ / BLOCK_BITS;
    // A jump of BLOCKS or more blocks clears the whole ring once instead of looping past it.
    const std::uint64_t to_clear = std::min<std::uint64_t>(block - newest_block, BLOCKS);
    for (std::uint64_t i = 1; i <= to_clear; ++i) blocks_[(newest_block + i) % BLOCKS] = 0;
    newest_ = counter;
  } else if (newest_ - counter > WINDOW) {
    return false;
  }
  const std::uint64_t bit = std::uint64_t{1} << (counter % BLOCK_BITS);
  std::uint64_t& word = blocks_[block % BLOCKS];
  if (word & bit) return false;
  word |= bit;
  return true;
}

}  // namespace nuvra::wg
