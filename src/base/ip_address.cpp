/*
 * Parses and prints IPv4 and IPv6 addresses. parse_ip tries the strict dotted-quad reader, then
 * the IPv6 reader, which itself calls the IPv4 reader for a dotted tail. ip_text prints IPv4
 * dotted, IPv4-mapped IPv6 with a dotted tail, and other IPv6 through ipv6_hex_text, which
 * compresses the longest zero run.
 */
#include "base/ip_address.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"

namespace nuvra {
namespace {

constexpr int END = -1;  // past the end of the text

std::string ipv4_text(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." +
         std::to_string(d);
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
    // Only "0" itself may start with a zero, so "010" fails; "1000" fails on its digit count.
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

std::optional<IpAddress> parse_ipv6(std::string_view text) {
  std::array<std::uint16_t, 8> pieces{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;  // where the "::" stands, in pieces
  std::size_t p = 0;
  // END lies outside every byte value, so lookahead past the text compares unequal to any
  // character.
  const auto at = [&](std::size_t i) -> int {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : END;
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // "::" stands for at least one zero group: piece 0 stays zero and compress marks piece 1,
    // where later groups start.
    compress = ++piece_index;
  }
  while (at(p) != END) {
    // All eight pieces are used, so any further text fails, e.g. "1:2:3:4:5:6:7:8::".
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      // The same reservation mid-text: for "1::2", piece 1 stays zero, compress is 2 and 2 lands
      // in piece 2.
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits are read; a fifth then is neither ":", "." nor the end, so "12345::"
    // fails.
    while (length < 4 && at(p) != END && hex_digit_value(text[p]) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(text[p]));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // The group just read begins an IPv4 address, the rest of the text, which fills the
      // last two pieces.
      if (piece_index > 6) return std::nullopt;
      // The group just read as hex is read again as decimal from its start, so "::1a.2.3.4" fails.
      const std::optional<IpAddress> v4 = parse_strict_ipv4(text.substr(p - length));
      if (!v4) return std::nullopt;
      const auto& b = v4->bytes;
      pieces[piece_index++] = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
      pieces[piece_index++] = static_cast<std::uint16_t>(b[2] << 8 | b[3]);
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == END) return std::nullopt;
    } else if (at(p) != END) {
      return std::nullopt;
    }
    pieces[piece_index++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // The pieces after "::" move to the end; zeros fill the gap.
    std::size_t swaps = piece_index - *compress;
    // For "1::2", compress is 2 and piece_index 3; one swap moves piece 2 to piece 7, and the zero
    // swapped back fills the gap: 1:0:0:0:0:0:0:2.
    for (std::size_t last = 7; last != 0 && swaps > 0; --last, --swaps) {
      std::swap(pieces[last], pieces[*compress + swaps - 1]);
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(pieces[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(pieces[i]);
  }
  return IpAddress::v6(bytes);
}

std::optional<IpAddress> parse_ip(std::string_view text) {
  if (auto v4 = parse_strict_ipv4(text)) return v4;
  return parse_ipv6(text);
}

std::string ip_text(const IpAddress& ip) {
  const auto& b = ip.bytes;
  if (ip.is_v4()) return ipv4_text(b[0], b[1], b[2], b[3]);
  const bool mapped =
      std::all_of(b.begin(), b.begin() + 10, [](std::uint8_t x) { return x == 0; }) &&
      b[10] == 0xFF && b[11] == 0xFF;
  if (mapped) return "::ffff:" + ipv4_text(b[12], b[13], b[14], b[15]);
  return ipv6_hex_text(ip);
}

std::string ipv6_hex_text(const IpAddress& ip) {
  std::array<unsigned, 8> groups{};
  for (std::size_t i = 0; i < 8; ++i) {
    groups[i] = (unsigned{ip.bytes[2 * i]} << 8) | ip.bytes[2 * i + 1];
  }
  // The longest run of two or more zero groups (the first of equal runs) becomes "::".
  std::size_t best_start = 8;
  // A length of 1 to beat means a lone zero is never compressed; strict ">" keeps the first of
  // equal runs. With no run, best_start stays 8 and "::" never appears.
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
      // "::" also serves as the separator, so the next group adds no colon.
      i += best_length - 1;
      continue;
    }
    if (!text.empty() && !text.ends_with(':')) text += ':';
    char group[5];
    // Lowercase hex without leading zeros; "ffff" plus the terminator fits five chars.
    std::snprintf(group, sizeof group, "%x", groups[i]);
    text += group;
  }
  return text;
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
