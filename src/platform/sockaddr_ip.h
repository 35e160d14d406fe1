// System socket addresses and the program's typed addresses, both ways. Both systems lay
// out sockaddr_in and sockaddr_in6 the BSD way, so one reading and one writing serve the
// linux/ and windows/ sides and the sockets the HTTP clients open themselves.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
// ws2tcpip.h needs the types of winsock2.h first.
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstddef>
#include <cstring>
#include <optional>

#include "base/ip_address.h"

namespace nuvra::platform {

// The address of an AF_INET or AF_INET6 socket address; nothing for any other family.
inline std::optional<IpAddress> ip_of_sockaddr(const sockaddr* address) {
  IpAddress ip;
  if (address->sa_family == AF_INET) {
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    return ip;
  }
  if (address->sa_family == AF_INET6) {
    ip.family = IpAddress::Family::v6;
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
    return ip;
  }
  return std::nullopt;
}

// The address and port of an AF_INET or AF_INET6 socket address of `length` bytes; nothing
// for any other family or a length too short for its family.
inline std::optional<SocketAddress> socket_address_of_sockaddr(const sockaddr* address,
                                                               socklen_t length) {
  const auto size = static_cast<std::size_t>(length);
  if (address->sa_family == AF_INET && size >= sizeof(sockaddr_in)) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return SocketAddress{*ip_of_sockaddr(address), ntohs(v4->sin_port)};
  }
  if (address->sa_family == AF_INET6 && size >= sizeof(sockaddr_in6)) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    return SocketAddress{*ip_of_sockaddr(address), ntohs(v6->sin6_port)};
  }
  return std::nullopt;
}

// `address` written into `storage` as a sockaddr_in or sockaddr_in6; its length in bytes.
inline socklen_t to_sockaddr(const SocketAddress& address, sockaddr_storage& storage) {
  std::memset(&storage, 0, sizeof storage);
  if (address.ip.is_v4()) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(address.port);
    std::memcpy(&v4.sin_addr, address.ip.bytes.data(), 4);
    return sizeof v4;
  }
  auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(address.port);
  std::memcpy(&v6.sin6_addr, address.ip.bytes.data(), 16);
  return sizeof v6;
}

}  // namespace nuvra::platform
