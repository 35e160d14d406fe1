#include "base/ipv4_cidr.h"

#include "base/text.h"

namespace nuvra {

Result<Ipv4Cidr> parse_ipv4_cidr(std::string_view text) {
  const std::string_view trimmed = trim_unicode_white_space(text);
  const std::size_t slash = trimmed.find('/');
  std::string_view address_part = trimmed;
  Ipv4Cidr cidr;
  // The address is checked before the prefix so that an IPv6 entry such as
  // "fd00::2/64" is reported as the wrong kind of address, not as a bad prefix.
  if (slash != std::string_view::npos) {
    address_part = trim_unicode_white_space(trimmed.substr(0, slash));
  }
  const auto address = parse_strict_ipv4(address_part);
  if (!address) return Error{"endereço IPv4 inválido: " + std::string(text)};
  cidr.address = *address;
  if (slash != std::string_view::npos) {
    const auto prefix =
        parse_unsigned<std::uint8_t>(trim_unicode_white_space(trimmed.substr(slash + 1)));
    if (!prefix || *prefix > 32) return Error{"prefixo inválido em " + std::string(text)};
    cidr.prefix = *prefix;
  }
  return cidr;
}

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
