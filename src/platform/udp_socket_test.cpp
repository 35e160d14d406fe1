#include "platform/udp_socket.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/select.h>
#include <unistd.h>
#endif

#include <chrono>
#include <string_view>

#include "platform/sockaddr_ip.h"

namespace nuvra::platform {
namespace {

using namespace std::chrono_literals;

// A plain system socket, closed at the end of the test whatever its outcome.
struct NativeSocket {
#ifdef _WIN32
  SOCKET handle = ::socket(AF_INET, SOCK_DGRAM, 0);
  ~NativeSocket() { closesocket(handle); }
#else
  int handle = ::socket(AF_INET, SOCK_DGRAM, 0);
  ~NativeSocket() { close(handle); }
#endif
};

// Whether a datagram is waiting on `socket` within five seconds.
bool readable_soon(const NativeSocket& socket) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket.handle, &readable);
  timeval wait{5, 0};
  return select(static_cast<int>(socket.handle) + 1, &readable, nullptr, nullptr, &wait) == 1;
}

// tests/vpn also exchanges datagrams through it with a real WireGuard peer.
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

// A plain socket on the loopback address stands in for the peer: the datagram reaches the
// address and port connect was given, and the peer's answer comes back.
TEST(UdpSocket, ExchangesDatagramsWithTheConnectedPeer) {
  auto ours = open_udp_socket_any_ipv4();
  ASSERT_TRUE(ours.ok());
  const NativeSocket peer;
  sockaddr_storage storage;
  socklen_t length = to_sockaddr(SocketAddress{IpAddress::v4(127, 0, 0, 1), 0}, storage);
  auto* address = reinterpret_cast<sockaddr*>(&storage);
  ASSERT_EQ(bind(peer.handle, address, length), 0);
  ASSERT_EQ(getsockname(peer.handle, address, &length), 0);
  const auto peer_address = socket_address_of_sockaddr(address, length);
  ASSERT_TRUE(peer_address);

  ASSERT_TRUE((*ours)->connect(*peer_address).ok());
  ASSERT_TRUE((*ours)->set_receive_timeout(5s).ok());
  const std::string_view ping = "ping";
  ASSERT_TRUE(
      (*ours)->send({reinterpret_cast<const std::uint8_t*>(ping.data()), ping.size()}).ok());
  char received[16];
  sockaddr_storage sender;
  socklen_t sender_length = sizeof sender;
  ASSERT_TRUE(readable_soon(peer));
  const auto got = recvfrom(peer.handle, received, sizeof received, 0,
                            reinterpret_cast<sockaddr*>(&sender), &sender_length);
  ASSERT_EQ(std::string_view(received, got > 0 ? static_cast<std::size_t>(got) : 0), ping);
  ASSERT_EQ(
      sendto(peer.handle, "pong", 4, 0, reinterpret_cast<const sockaddr*>(&sender), sender_length),
      4);
  std::uint8_t answer[16];
  const auto answered = (*ours)->receive(answer);
  ASSERT_TRUE(answered.ok());
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(answer), *answered), "pong");
}

}  // namespace
}  // namespace nuvra::platform
