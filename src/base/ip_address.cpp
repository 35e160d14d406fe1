#include "base/ip_address.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"

namespace nuvra {
namespace {

std::string ipv4_text(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." +
         std::to_string(d);
}

std::string ipv6_text(const std::array<std::uint8_t, 16>& bytes) {
  std::array<unsigned, 8> groups{};
  for (std::size_t i = 0; i < 8; ++i) groups[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];

  const bool mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 &&
                      groups[4] == 0 && groups[5] == 0xFFFF;
  if (mapped) return "::ffff:" + ipv4_text(bytes[12], bytes[13], bytes[14], bytes[15]);

  // The longest run of two or more zero groups (the first of equal runs) becomes "::".
  std::size_t best_start = 8;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && groups[end] == 0) ++end;
    if (end - i > best_length) {
      best_start = i;
      best_length = end - i;
    }
    i = end;
  }
  std::string text;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      text += "::";
      i += best_length - 1;
      continue;
    }
    if (!text.empty() && !text.ends_with(':')) text += ':';
    char group[5];
    std::snprintf(group, sizeof group, "%x", groups[i]);
    text += group;
  }
  return text;
}

}  // namespace

std::optional<IpAddress> parse_strict_ipv4(std::string_view text) {
  if (text.size() > 15) return std::nullopt;
  std::array<std::uint8_t, 4> parts{};
  for (std::size_t index = 0; index < 4; ++index) {
    if (index > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < text.size() && is_ascii_digit(text[digits])) ++digits;
    if (digits == 0 || digits > 3 || (digits > 1 && text[0] == '0')) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = 0; i < digits; ++i) value = value * 10 + unsigned(text[i] - '0');
    if (value > 255) return std::nullopt;
    parts[index] = static_cast<std::uint8_t>(value);
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return IpAddress::v4(parts[0], parts[1], parts[2], parts[3]);
}

std::string ip_text(const IpAddress& ip) {
  if (ip.is_v4()) return ipv4_text(ip.bytes[0], ip.bytes[1], ip.bytes[2], ip.bytes[3]);
  return ipv6_text(ip.bytes);
}

std::string ip_host_text(const IpAddress& ip) {
  return ip.is_v4() ? ip_text(ip) : "[" + ip_text(ip) + "]";
}

std::vector<SocketAddress> ipv4_first(std::vector<SocketAddress> addresses) {
  std::stable_partition(addresses.begin(), addresses.end(),
                        [](const SocketAddress& address) { return address.ip.is_v4(); });
  return addresses;
}

}  // namespace nuvra
