// Little-endian fields and message framing of WireGuard datagrams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "wg/constants.h"

namespace nuvra::wg {

inline std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
  return value;
}

inline std::uint64_t read_u64(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
  return value;
}

inline void write_u32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void write_u64(std::span<std::uint8_t> bytes, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Field offsets of the four messages. Every message starts with its type as a
// little-endian 32-bit word (type byte and three zero bytes).
namespace initiation {
inline constexpr std::size_t SENDER = 4, EPHEMERAL = 8, STATIC = 40, TIMESTAMP = 88, MAC1 = 116,
                             MAC2 = 132;
}
namespace response {
inline constexpr std::size_t SENDER = 4, RECEIVER = 8, EPHEMERAL = 12, EMPTY = 44, MAC1 = 60,
                             MAC2 = 76;
}
namespace cookie_reply {
inline constexpr std::size_t RECEIVER = 4, NONCE = 8, COOKIE = 32;
}
namespace transport {
inline constexpr std::size_t RECEIVER = 4, COUNTER = 8, DATA = 16;
}

// The message type when `datagram` has a known type and a length that type allows;
// 0 otherwise.
inline std::uint8_t message_type(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < 4) return 0;
  const std::uint32_t type = read_u32(datagram, 0);
  switch (type) {
    case MESSAGE_INITIATION:
      return datagram.size() == INITIATION_BYTES ? MESSAGE_INITIATION : 0;
    case MESSAGE_RESPONSE:
      return datagram.size() == RESPONSE_BYTES ? MESSAGE_RESPONSE : 0;
    case MESSAGE_COOKIE_REPLY:
      return datagram.size() == COOKIE_REPLY_BYTES ? MESSAGE_COOKIE_REPLY : 0;
    case MESSAGE_TRANSPORT:
      return datagram.size() >= TRANSPORT_MIN_BYTES ? MESSAGE_TRANSPORT : 0;
    default:
      return 0;
  }
}

}  // namespace nuvra::wg
