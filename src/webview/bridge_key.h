// The page bridge's per-process key: every call from the page must carry it, so only the
// script the host injected (which alone knows it) can reach the host.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nuvra::webview {

inline constexpr std::size_t BRIDGE_KEY_BYTES = 16;

// Z85 (ZeroMQ RFC 32) text of `bytes`, whose length must be a multiple of 4; 5 characters
// per 4 bytes.
std::string z85_encode(std::span<const std::uint8_t> bytes);

// 16 bytes from the system's random generator, as 20 characters of Z85.
std::string make_bridge_key();

// Constant-time comparison of a key the page sent with ours.
bool bridge_key_matches(std::string_view expected, std::string_view given);

}  // namespace nuvra::webview
