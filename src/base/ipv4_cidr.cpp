#include "base/ipv4_cidr.h"

namespace nuvra {

std::string Ipv4Cidr::normalised() const { return ip_text(address) + "/" + std::to_string(prefix); }

std::string prefix_to_mask(unsigned prefix) {
  const std::uint32_t mask = prefix >= 32  ? 0xFFFFFFFFu
                             : prefix == 0 ? 0u
                                           : ~std::uint32_t{0} << (32 - prefix);
  return ip_text(
      IpAddress::v4(static_cast<std::uint8_t>(mask >> 24), static_cast<std::uint8_t>(mask >> 16),
                    static_cast<std::uint8_t>(mask >> 8), static_cast<std::uint8_t>(mask)));
}

}  // namespace nuvra
