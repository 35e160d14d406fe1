#include "vpn/cidr.h"

#include "base/text.h"
#include "vpn/text_rules.h"

namespace nuvra::vpn {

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

}  // namespace nuvra::vpn
