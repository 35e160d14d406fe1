// Protocol constants: message formats and the timer rules every WireGuard peer shares,
// kept apart from this engine's own choices (queue depth, load threshold).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nuvra::wg {

using namespace std::chrono_literals;

inline constexpr std::string_view CONSTRUCTION = "Noise_IKpsk2_25519_ChaChaPoly_BLAKE2s";
inline constexpr std::string_view IDENTIFIER = "WireGuard v1 zx2c4 Jason@zx2c4.com";
inline constexpr std::string_view LABEL_MAC1 = "mac1----";
inline constexpr std::string_view LABEL_COOKIE = "cookie--";

inline constexpr std::uint8_t MESSAGE_INITIATION = 1;
inline constexpr std::uint8_t MESSAGE_RESPONSE = 2;
inline constexpr std::uint8_t MESSAGE_COOKIE_REPLY = 3;
inline constexpr std::uint8_t MESSAGE_TRANSPORT = 4;

inline constexpr std::size_t INITIATION_BYTES = 148;
inline constexpr std::size_t RESPONSE_BYTES = 92;
inline constexpr std::size_t COOKIE_REPLY_BYTES = 64;
inline constexpr std::size_t TRANSPORT_HEADER_BYTES = 16;
inline constexpr std::size_t TRANSPORT_MIN_BYTES = 32;  // header and tag: a keepalive
inline constexpr std::size_t TIMESTAMP_BYTES = 12;
inline constexpr std::size_t PADDING_MULTIPLE = 16;

inline constexpr std::uint64_t REKEY_AFTER_MESSAGES = 1ULL << 60;
inline constexpr std::uint64_t REJECT_AFTER_MESSAGES = ~0ULL - (1ULL << 13);  // 2^64 - 2^13 - 1
inline constexpr std::chrono::nanoseconds REKEY_AFTER_TIME = 120s;
inline constexpr std::chrono::nanoseconds REJECT_AFTER_TIME = 180s;
inline constexpr std::chrono::nanoseconds REKEY_ATTEMPT_TIME = 90s;
inline constexpr std::chrono::nanoseconds REKEY_TIMEOUT = 5s;
inline constexpr std::chrono::milliseconds REKEY_TIMEOUT_JITTER_MAX = 333ms;
inline constexpr std::chrono::nanoseconds KEEPALIVE_TIMEOUT = 10s;
inline constexpr std::chrono::nanoseconds COOKIE_REFRESH_TIME = 120s;

// This engine's choices.
inline constexpr std::size_t MAX_QUEUED_PACKETS = 256;
// More initiations than this within one second and the engine asks for a cookie first.
inline constexpr unsigned HANDSHAKES_PER_SECOND_UNDER_LOAD = 10;

}  // namespace nuvra::wg
