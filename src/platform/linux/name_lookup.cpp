/*
 * Resolves a host name to its IPv4 and IPv6 addresses through getaddrinfo, skipping any entry that
 * ip_of_sockaddr does not convert.
 */
#include "platform/name_lookup.h"

#include <netdb.h>

#include "platform/sockaddr_ip.h"

namespace nuvra::platform {

Result<std::vector<IpAddress>> look_up_host(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type, so each address comes once.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  // getaddrinfo reports failure through its return code, so the text comes from gai_strerror.
  if (status != 0) {
    return Error{std::string("failed to lookup address information: ") + gai_strerror(status)};
  }
  std::vector<IpAddress> addresses;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (const auto address = ip_of_sockaddr(entry->ai_addr)) addresses.push_back(*address);
  }
  freeaddrinfo(found);
  return addresses;
}

}  // namespace nuvra::platform
