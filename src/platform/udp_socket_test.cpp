#include "platform/udp_socket.h"

#include <gtest/gtest.h>

#include <chrono>

namespace nuvra::platform {
namespace {

using namespace std::chrono_literals;

// Sending and receiving are proven against a real WireGuard peer in tests/vpn.
TEST(UdpSocket, TimesOutAndRefusesIpv6) {
  auto a = open_udp_socket_any_ipv4();
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE((*a)->set_receive_timeout(250ms).ok());
  std::uint8_t buffer[64];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE((*a)->receive(buffer).ok());  // nothing arrives: the time-out ends the wait
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

  EXPECT_FALSE((*a)->connect(SocketAddress{IpAddress::v6({}), 1}).ok());
}

}  // namespace
}  // namespace nuvra::platform
