// An IPv4 or IPv6 address with a port, as the network modules pass it between them.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>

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

}  // namespace nuvra
