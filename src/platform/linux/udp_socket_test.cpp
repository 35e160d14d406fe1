/*
 * Checks the Linux socket with real sockets. A 250 ms time-out ends an empty wait after at least
 * 200 ms, and connect refuses an IPv6 peer. A receive blocked under a 5 s time-out must return 0
 * bytes, well under 4 s, once another thread calls shutdown 50 ms later.
 */
#include "platform/udp_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace nuvra::platform {
namespace {

using namespace std::chrono_literals;

// Sending and receiving are proven against a real WireGuard peer in tests/vpn.
TEST(UdpSocket, TimesOutRefusesIpv6AndWakesOnShutdown) {
  auto a = open_udp_socket_any_ipv4();
  auto b = open_udp_socket_any_ipv4();
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_TRUE((*a)->set_receive_timeout(250ms).ok());
  std::uint8_t buffer[64];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE((*a)->receive(buffer).ok());  // nothing arrives: the time-out ends the wait
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

  EXPECT_FALSE((*a)->connect(SocketAddress{IpAddress::v6({}), 1}).ok());

  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    (*b)->shutdown();
  });
  ASSERT_TRUE((*b)->set_receive_timeout(5000ms).ok());
  const auto before = std::chrono::steady_clock::now();
  auto after_shutdown = (*b)->receive(buffer);
  // Joined before any assertion can return early, because destroying a joinable std::thread ends
  // the process.
  waker.join();
  ASSERT_TRUE(after_shutdown.ok()) << after_shutdown.error();
  EXPECT_EQ(*after_shutdown, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 4000ms);
}

}  // namespace
}  // namespace nuvra::platform
