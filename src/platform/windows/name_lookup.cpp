#include "platform/name_lookup.h"

#include <winsock2.h>
// ws2tcpip.h needs the types of winsock2.h first.
#include <ws2tcpip.h>

#include "platform/os_error.h"
#include "platform/sockaddr_ip.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/winsock.h"

namespace nuvra::platform {

Result<std::vector<IpAddress>> look_up_host(const std::string& host) {
  constexpr std::string_view FAILED = "failed to lookup address information: ";
  if (auto started = windows::ensure_winsock(); !started) {
    return Error{std::string(FAILED) + started.error()};
  }
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type, so each address comes once.
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  const std::wstring name = windows::to_wide(host);
  // GetAddrInfoW's failures are Winsock error codes.
  if (const int status = GetAddrInfoW(name.c_str(), nullptr, &hints, &found); status != 0) {
    return Error{std::string(FAILED) + os_error_text(status)};
  }
  std::vector<IpAddress> addresses;
  for (const ADDRINFOW* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (const auto address = ip_of_sockaddr(entry->ai_addr)) addresses.push_back(*address);
  }
  FreeAddrInfoW(found);
  return addresses;
}

}  // namespace nuvra::platform
