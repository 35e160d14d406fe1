// An IPv4 or IPv6 address with a port, as the network modules pass it between them.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra {

struct IpAddress {
  enum class Family : std::uint8_t { v4, v6 };

  Family family = Family::v4;
  // IPv4 uses the first four bytes; the rest stay zero.
  std::array<std::uint8_t, 16> bytes{};

  static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    IpAddress address;
    address.bytes[0] = a;
    address.bytes[1] = b;
    address.bytes[2] = c;
    address.bytes[3] = d;
    return address;
  }
  static IpAddress v6(const std::array<std::uint8_t, 16>& bytes) {
    return IpAddress{Family::v6, bytes};
  }

  bool is_v4() const { return family == Family::v4; }
  auto operator<=>(const IpAddress&) const = default;
};

struct SocketAddress {
  IpAddress ip;
  std::uint16_t port = 0;
  auto operator<=>(const SocketAddress&) const = default;
};

// Four decimal numbers 0 to 255 joined by dots, none with a leading zero, at most 15
// characters, nothing around them.
std::optional<IpAddress> parse_strict_ipv4(std::string_view text);

// An IPv6 address in any standard text form, without brackets or zone: eight groups of one
// to four hex digits in either case, one "::" for a run of one or more zero groups, and
// the last two groups optionally as four plain dotted decimal numbers ("::ffff:1.2.3.4").
// This is the URL Standard's IPv6 parser; it accepts the texts inet_pton accepts.
std::optional<IpAddress> parse_ipv6(std::string_view text);

// parse_strict_ipv4, else parse_ipv6: the address texts of configuration files.
std::optional<IpAddress> parse_ip(std::string_view text);

// Dotted decimal for IPv4; RFC 5952 for IPv6, IPv4-mapped addresses as "::ffff:a.b.c.d".
std::string ip_text(const IpAddress& ip);

// IPv6 as the URL Standard writes a host: ip_text's form but every group in hex, also for
// IPv4-mapped addresses ("::ffff:102:304").
std::string ipv6_hex_text(const IpAddress& ip);

// The address as a URL's or a connect target's host: ip_text, IPv6 in brackets.
std::string ip_host_text(const IpAddress& ip);

// A stable reordering with every IPv4 address before every IPv6 address.
std::vector<SocketAddress> ipv4_first(std::vector<SocketAddress> addresses);

}  // namespace nuvra
