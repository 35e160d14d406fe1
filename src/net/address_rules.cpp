/*
 * Classifies an address as public or not. IPv4 checks are made on the first one to three octets
 * against excluded blocks. For IPv6, IPv4-mapped, 6to4 and the exact NAT64 well-known prefix defer
 * to their embedded IPv4 address; otherwise only 2000::/3 outside 2001:db8::/32 is public.
 * is_public_ip dispatches on the address family.
 */
#include "net/address_rules.h"

namespace nuvra::net {

bool is_public_ipv4(const std::array<std::uint8_t, 4>& address) {
  const unsigned a = address[0], b = address[1], c = address[2];
  // Excludes 0/8, 10/8, 127/8 and everything from 224 up (multicast and reserved space).
  if (a == 0 || a == 10 || a == 127 || a >= 224) return false;
  if (a == 100 && b >= 64 && b <= 127) return false;
  if (a == 169 && b == 254) return false;
  if (a == 172 && b >= 16 && b <= 31) return false;
  if (a == 192 && b == 0 && (c == 0 || c == 2)) return false;
  if (a == 192 && b == 168) return false;
  if (a == 198 && b == 51 && c == 100) return false;
  if (a == 203 && b == 0 && c == 113) return false;
  return true;
}

bool is_public_ipv6(const std::array<std::uint8_t, 16>& b) {
  // Reads 16-bit group i big-endian; bytes 0x20 and 0x01 give 0x2001.
  auto segment = [&](int i) { return static_cast<unsigned>(b[2 * i] << 8 | b[2 * i + 1]); };
  auto embedded = [&](int first) {
    return is_public_ipv4({b[first], b[first + 1], b[first + 2], b[first + 3]});
  };
  bool first_ten_zero = true;
  for (int i = 0; i < 10; ++i) first_ten_zero = first_ten_zero && b[i] == 0;
  // IPv4-mapped (::ffff:a.b.c.d) is judged by its last four bytes. IPv4-compatible ::a.b.c.d is
  // not unwrapped and fails the 2000::/3 test.
  if (first_ten_zero && b[10] == 0xFF && b[11] == 0xFF) return embedded(12);
  // 6to4 addresses carry their IPv4 address in bytes 2–5, so 2002:0808:0808:: is judged as
  // 8.8.8.8.
  if (segment(0) == 0x2002) return embedded(2);
  // Under 0064, only 64:ff9b::/96 is accepted, so 64:ff9b:1:: or a nonzero group 5 is refused
  // whatever it embeds.
  if (segment(0) == 0x0064) {
    bool nat64 = segment(1) == 0xff9b && segment(2) == 0 && segment(3) == 0 && segment(4) == 0 &&
                 segment(5) == 0;
    return nat64 && embedded(12);
  }
  // The top three bits being 001 means the first group lies in 0x2000–0x3FFF.
  bool global_unicast = (segment(0) & 0xE000) == 0x2000;
  bool documentation = segment(0) == 0x2001 && segment(1) == 0x0DB8;
  return global_unicast && !documentation;
}

bool is_public_ip(const IpAddress& address) {
  if (address.is_v4()) {
    // An IPv4 address occupies the first four bytes.
    return is_public_ipv4({address.bytes[0], address.bytes[1], address.bytes[2], address.bytes[3]});
  }
  return is_public_ipv6(address.bytes);
}

}  // namespace nuvra::net
