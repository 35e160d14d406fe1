// The unsigned decimals the tunnel's readers share.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "base/text.h"

namespace nuvra::vpn {

// One optional leading "+", then one or more ASCII digits and nothing else, fitting T.
template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<T>::max()) return std::nullopt;
  }
  return static_cast<T>(value);
}

}  // namespace nuvra::vpn
