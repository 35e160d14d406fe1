// The peer's "host:port" text turned into one address to connect to.
#pragma once

#include <string_view>

#include "base/ip_address.h"
#include "base/result.h"

namespace nuvra::vpn {

// A literal "a.b.c.d:port" or "[v6]:port" needs no lookup; otherwise the host is resolved
// and its first IPv4 address is used, else its first address of any family. Errors:
// "endpoint '{}' não resolveu: {}" (with "invalid socket address" when there is no port,
// "invalid port value" for a bad one, or the resolver's text) and "endpoint '{}' sem
// endereço".
Result<SocketAddress> resolve_endpoint(std::string_view endpoint);

}  // namespace nuvra::vpn
