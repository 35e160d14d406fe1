// Any text must give a configuration or an error text; whatever is accepted must read
// back through the helpers that later steps use on it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vpn/cidr.h"
#include "vpn/wg_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = nuvra::vpn::parse_wg_config(text);
  if (!config) return 0;
  for (const auto& cidr : config->allowed_ips) {
    if (!nuvra::vpn::parse_ipv4_cidr(cidr)) __builtin_trap();
  }
  if (!nuvra::vpn::parse_ipv4_cidr(config->address)) __builtin_trap();
  const auto split = nuvra::vpn::split_cidr(config->address);
  if (split.prefix > 32) __builtin_trap();
  return 0;
}
