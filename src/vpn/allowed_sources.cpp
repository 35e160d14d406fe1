/*
 * Filters received packets by their source: the constructor turns each IPv4 prefix into a network
 * and mask pair once, and admits reads the source from bytes 12..15 of the IPv4 header and accepts
 * the packet on the first pair that matches.
 */
#include "vpn/allowed_sources.h"

namespace nuvra::vpn {
namespace {

constexpr std::size_t IPV4_HEADER_BYTES = 20;
constexpr std::size_t SOURCE_OFFSET = 12;

std::uint32_t read_u32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

}  // namespace

AllowedSources::AllowedSources(const std::vector<Ipv4Cidr>& prefixes) {
  ranges_.reserve(prefixes.size());
  for (const Ipv4Cidr& prefix : prefixes) {
    // A 32-bit shift by 32 is undefined, so /0 gets mask 0 directly, which matches every source.
    const std::uint32_t mask = prefix.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix.prefix);
    ranges_.push_back({read_u32(prefix.address.bytes.data()) & mask, mask});
  }
}

bool AllowedSources::admits(std::span<const std::uint8_t> packet) const {
  // The version is the top nibble of the first byte: 0x45 passes, 0x60 does not.
  if (packet.size() < IPV4_HEADER_BYTES || (packet[0] >> 4) != 4) return false;
  const std::uint32_t source = read_u32(packet.data() + SOURCE_OFFSET);
  for (const Range& range : ranges_) {
    if ((source & range.mask) == range.network) return true;
  }
  return false;
}

}  // namespace nuvra::vpn
