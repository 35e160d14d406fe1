// The IP address inside a system socket address. Both systems lay out sockaddr_in and
// sockaddr_in6 the BSD way, so one reading serves the linux/ and windows/ sides.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
// ws2tcpip.h needs the types of winsock2.h first.
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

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

}  // namespace nuvra::platform
