#include "vpn/ip_text.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstdio>

#include "vpn/text_rules.h"

namespace nuvra::vpn {
namespace {

std::string format_ipv6(const std::array<std::uint8_t, 16>& bytes) {
  std::array<unsigned, 8> groups{};
  for (std::size_t i = 0; i < 8; ++i) groups[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];

  const bool mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 &&
                      groups[4] == 0 && groups[5] == 0xFFFF;
  if (mapped) return "::ffff:" + format_ipv4({bytes[12], bytes[13], bytes[14], bytes[15]});

  // The longest run of two or more zero groups (the first of equal runs) becomes "::".
  std::size_t best_start = 8;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && groups[end] == 0) ++end;
    if (end - i > best_length) {
      best_start = i;
      best_length = end - i;
    }
    i = end;
  }
  std::string text;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      text += "::";
      i += best_length - 1;
      continue;
    }
    if (!text.empty() && !text.ends_with(':')) text += ':';
    char group[5];
    std::snprintf(group, sizeof group, "%x", groups[i]);
    text += group;
  }
  return text;
}

}  // namespace

std::optional<std::string> canonical_ip_text(std::string_view text) {
  if (const auto v4 = parse_strict_ipv4(text)) return format_ipv4(*v4);
  if (text.find(':') == std::string_view::npos || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string copy(text);  // inet_pton needs the terminating NUL
  std::array<std::uint8_t, 16> bytes{};
  if (inet_pton(AF_INET6, copy.c_str(), bytes.data()) != 1) return std::nullopt;
  return format_ipv6(bytes);
}

}  // namespace nuvra::vpn
