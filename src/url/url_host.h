// The URL Standard's host parser and serializer (used by the URL parser).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/ip_address.h"

namespace nuvra::url {

struct UrlHost {
  std::string text;                  // the serialized host
  std::optional<IpAddress> address;  // set when the host is an IPv4 or IPv6 address
};

// Parses a host as it appears between "//" (and any userinfo) and the port. `special` is
// whether the URL's scheme is special (http, https, ws, wss, ftp, file): special hosts
// are domains or IP addresses, others are opaque. Nothing on failure.
std::optional<UrlHost> parse_url_host(std::string_view input, bool special);

}  // namespace nuvra::url
