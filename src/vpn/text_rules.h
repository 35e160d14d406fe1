// The small text rules the tunnel's readers share: unsigned decimals, ASCII lower case
// and strict dotted-decimal IPv4.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace nuvra::vpn {

// One optional leading "+", then one or more ASCII digits and nothing else, fitting T.
template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<T>::max()) return std::nullopt;
  }
  return static_cast<T>(value);
}

std::string ascii_lower(std::string_view text);

// Four decimal numbers 0 to 255 joined by dots, no leading zeros, at most 15 characters,
// nothing around them.
std::optional<std::array<std::uint8_t, 4>> parse_strict_ipv4(std::string_view text);

std::string format_ipv4(const std::array<std::uint8_t, 4>& octets);

}  // namespace nuvra::vpn
