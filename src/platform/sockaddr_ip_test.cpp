/*
 * Round-trips one IPv4 and one IPv6 address, each with a port, through to_sockaddr and back, and
 * checks that both readers agree. One byte short of the written length must yield nothing. A
 * Unix-domain family is rejected even with a full-size length.
 */
#include "platform/sockaddr_ip.h"

#include <gtest/gtest.h>

namespace nuvra::platform {
namespace {

TEST(SockaddrIp, AddressesTravelBothWaysWithTheirPorts) {
  const SocketAddress addresses[] = {
      {IpAddress::v4(198, 51, 100, 7), 8443},
      {IpAddress::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}), 443},
  };
  for (const auto& address : addresses) {
    sockaddr_storage storage;
    const socklen_t length = to_sockaddr(address, storage);
    const auto* system = reinterpret_cast<const sockaddr*>(&storage);
    EXPECT_EQ(socket_address_of_sockaddr(system, length), address) << ip_text(address.ip);
    EXPECT_EQ(ip_of_sockaddr(system), address.ip);
    // A length too short for the family is no address, so nothing past it is read.
    EXPECT_EQ(socket_address_of_sockaddr(system, length - 1), std::nullopt);
  }
  sockaddr_storage other{};
  other.ss_family = AF_UNIX;
  EXPECT_EQ(socket_address_of_sockaddr(reinterpret_cast<const sockaddr*>(&other), sizeof other),
            std::nullopt);
}

}  // namespace
}  // namespace nuvra::platform
