// Any text must give a configuration or an error text; every prefix it accepts must read
// back to itself from its written form, which is what the network commands send.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/ipv4_cidr.h"
#include "vpn/wg_config.h"

namespace {

bool reads_back(const nuvra::Ipv4Cidr& cidr) {
  const auto again = nuvra::parse_ipv4_cidr(cidr.normalised());
  return again && *again == cidr && cidr.address.is_v4() && cidr.prefix <= 32;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = nuvra::vpn::parse_wg_config(text);
  if (!config) return 0;
  for (const auto& cidr : config->allowed_ips) {
    if (!reads_back(cidr)) __builtin_trap();
  }
  if (!reads_back(config->address)) __builtin_trap();
  return 0;
}
