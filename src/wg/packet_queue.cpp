/*
 * Stores the queue as a ring over fixed slots: head_ is the oldest packet and count_ the number of
 * filled slots. A push into a full ring pops the oldest first.
 */
#include "wg/packet_queue.h"

namespace nuvra::wg {

void PacketQueue::push(std::span<const std::uint8_t> packet) {
  if (count_ == slots_.size()) pop();
  slots_[(head_ + count_) % slots_.size()].assign(packet.begin(), packet.end());
  ++count_;
}

void PacketQueue::pop() {
  if (count_ == 0) return;
  slots_[head_].clear();
  head_ = (head_ + 1) % slots_.size();
  --count_;
}

void PacketQueue::clear() {
  while (!empty()) pop();
}

}  // namespace nuvra::wg
