// Reading IPv4 prefixes as the tunnel's configuration writes them ("10.7.0.2/32").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/ipv4_cidr.h"
#include "base/result.h"

namespace nuvra::vpn {

// Trimmed "a.b.c.d" or "a.b.c.d/n" (n 0..32, a leading "+" allowed); no prefix means /32.
// Errors name `text` as handed in: "endereço IPv4 inválido: {}", "prefixo inválido em {}".
Result<Ipv4Cidr> parse_ipv4_cidr(std::string_view text);

}  // namespace nuvra::vpn
