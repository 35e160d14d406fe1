/*
 * Writes IP address text back in canonical form: strict IPv4 is tried first, then IPv6 through
 * inet_pton, both written out by ip_text.
 */
#include "vpn/ip_text.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>

#include "base/ip_address.h"

namespace nuvra::vpn {

std::optional<std::string> canonical_ip_text(std::string_view text) {
  if (const auto v4 = parse_strict_ipv4(text)) return ip_text(*v4);
  // Text without a colon cannot be IPv6, and a NUL would end the C string early so the bytes after
  // it would go unchecked.
  if (text.find(':') == std::string_view::npos || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string copy(text);  // inet_pton needs the terminating NUL
  std::array<std::uint8_t, 16> bytes{};
  if (inet_pton(AF_INET6, copy.c_str(), bytes.data()) != 1) return std::nullopt;
  return ip_text(IpAddress::v6(bytes));
}

}  // namespace nuvra::vpn
