// Which addresses `http_fetch` may connect to: public Internet addresses only, never the
// machine itself, a local or carrier-grade NAT network, documentation or reserved blocks.
// 198.18.0.0/15 (benchmarking) counts as public on purpose.
#pragma once

#include <array>
#include <cstdint>

#include "base/ip_address.h"

namespace nuvra::net {

bool is_public_ipv4(const std::array<std::uint8_t, 4>& address);
bool is_public_ipv6(const std::array<std::uint8_t, 16>& address);
bool is_public_ip(const IpAddress& address);

}  // namespace nuvra::net
