/*
 * Builds and opens transport messages for one session. encrypt pads the packet, stamps the type,
 * the peer's index and the next counter, then seals the body. decrypt refuses expired sessions and
 * out-of-range counters, authenticates, and only then records the counter in the replay window.
 */
#include "wg/session.h"

#include <algorithm>
#include <cstring>

#include "wg/wire.h"

namespace nuvra::wg {

std::size_t transport_size(std::size_t packet_bytes) {
  // Rounds up to a multiple of PADDING_MULTIPLE. An empty packet (keepalive) stays 0, so its
  // datagram is just the header and the tag.
  const std::size_t padded =
      (packet_bytes + PADDING_MULTIPLE - 1) / PADDING_MULTIPLE * PADDING_MULTIPLE;
  return TRANSPORT_HEADER_BYTES + padded + AEAD_TAG_BYTES;
}

std::size_t Session::encrypt(std::span<const std::uint8_t> packet, std::span<std::uint8_t> out) {
  const std::size_t size = transport_size(packet.size());
  if (out.size() < size) return 0;
  const std::size_t padded = size - TRANSPORT_HEADER_BYTES - AEAD_TAG_BYTES;
  auto body = out.subspan(transport::DATA, padded);
  // memmove: the caller may encrypt a packet that already sits in its output buffer.
  if (!packet.empty()) std::memmove(body.data(), packet.data(), packet.size());
  // The padding after the packet is zeroed so that it carries no leftover buffer bytes.
  std::fill(body.begin() + static_cast<std::ptrdiff_t>(packet.size()), body.end(), 0);
  // Post-increment: the first message carries counter 0, and sent() equals the number of messages
  // written.
  const std::uint64_t counter = next_counter_++;
  // The header is written after the body is moved, so packet bytes that overlap the header area of
  // out are read before they are overwritten.
  write_u32(out, 0, MESSAGE_TRANSPORT);
  write_u32(out, transport::RECEIVER, keys_.remote_index);
  write_u64(out, transport::COUNTER, counter);
  aead_encrypt(keys_.send, counter, body, {},
               out.subspan(transport::DATA, padded + AEAD_TAG_BYTES));
  return size;
}

EngineError Session::decrypt(std::span<const std::uint8_t> datagram, std::span<std::uint8_t> out,
                             std::span<std::uint8_t>& plaintext, nanoseconds now) {
  if (expired(now)) return EngineError::connection_expired;
  const std::uint64_t counter = read_u64(datagram, transport::COUNTER);
  if (counter >= REJECT_AFTER_MESSAGES) return EngineError::duplicate_counter;
  const auto sealed = datagram.subspan(transport::DATA);
  // length includes the padding; the packet's own length is left to the caller to read from its
  // header.
  const std::size_t length = sealed.size() - AEAD_TAG_BYTES;
  if (out.size() < length) return EngineError::destination_too_small;
  if (!aead_decrypt(keys_.receive, counter, sealed, {}, out.first(length))) {
    return EngineError::decryption_failed;
  }
  // The counter is marked only after authentication succeeds, so a forged datagram that fails
  // decryption never consumes a counter.
  if (!replay_.accept(counter)) return EngineError::duplicate_counter;
  plaintext = out.first(length);
  return EngineError::none;
}

}  // namespace nuvra::wg
