// The system's name resolver.
#pragma once

#include <string>
#include <vector>

#include "base/ip_address.h"
#include "base/result.h"

namespace nuvra::platform {

// The IPv4 and IPv6 addresses the system resolver gives for `host` (a name or an address
// literal), in its order, one entry per address. Blocks for as long as the resolver
// takes: callers that need a limit wait for it on a thread of their own. Fails with
// "failed to lookup address information: " and the resolver's text.
Result<std::vector<IpAddress>> look_up_host(const std::string& host);

}  // namespace nuvra::platform
