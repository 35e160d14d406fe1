/*
 * Parses the host part of a URL into its serialized text and, for IP literals, an IpAddress. A
 * bracketed host goes through the IPv6 parser and is written back in shortest form. A host of a
 * non-special scheme is only checked for forbidden characters and percent-encoded. A special
 * scheme's host is percent-decoded, mapped to ASCII (through ICU's UTS #46 converter when needed),
 * checked for forbidden domain characters, and read as IPv4 when its last label looks numeric.
 */
#include "net/url_host.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/text.h"

namespace nuvra::net {
namespace {

// Bytes that may not appear in any host; domains refuse more in is_forbidden_domain_char.
bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_char(unsigned char c) {
  // Checked after percent-decoding, so any '%' left in the result refuses the host.
  return is_forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// The IPv4 number parser: decimal, "0x" hex or leading-zero octal. Values beyond 32 bits
// saturate, since any of them makes the address fail later but is still "a number".
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // "0x" alone leaves an empty input, the loop does not run, and the number is 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    int digit = hex_digit_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    // Capping at 2^40 keeps the next multiply within 64 bits, since each step multiplies by at
    // most 16.
    value =
        std::min<std::uint64_t>(value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit),
                                std::uint64_t{1} << 40);
  }
  return value;
}

// Looks only at the last label after dropping one trailing empty label: "example.1" and "a.0x1f"
// count, an empty input does not.
bool ends_in_a_number(std::string_view input) {
  auto parts = split(input, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  return is_ascii_digits(last) || parse_ipv4_number(last).has_value();
}

// Every part but the last must be at most 255; the last fills the remaining bytes. For "1.65536":
// count is 2, the limit is 2^24, and the address is (1 << 24) + 65536, giving 1.1.0.0.
std::optional<IpAddress> parse_ipv4(std::string_view input) {
  auto parts = split(input, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  std::size_t count = numbers.size();
  // With one part the limit is 2^32, so a value saturated at 2^40 always fails here.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return IpAddress::v4(static_cast<std::uint8_t>(address >> 24),
                       static_cast<std::uint8_t>(address >> 16),
                       static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address));
}

const UIDNA* uts46() {
  // Nontransitional processing with CheckBidi and CheckJoiners, as the standard's
  // domain-to-ASCII asks; hyphen and length checks are filtered out below.
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* created =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    // A failed open caches nullptr for the whole process, so every later domain that needs ICU is
    // refused.
    return U_SUCCESS(status) ? created : nullptr;
  }();
  return idna;
}

// Only a non-ASCII byte or a label beginning "xn--" in any case sends a domain through ICU; plain
// ASCII domains are just lower-cased.
bool needs_idna(std::string_view domain) {
  for (std::size_t i = 0; i < domain.size(); ++i) {
    if (static_cast<unsigned char>(domain[i]) >= 0x80) return true;
    bool label_start = i == 0 || domain[i - 1] == '.';
    if (label_start && domain.size() - i >= 4 && (domain[i] | 0x20) == 'x' &&
        (domain[i + 1] | 0x20) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-') {
      return true;
    }
  }
  return false;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  if (!needs_idna(domain)) {
    std::string lowered(domain);
    lower_ascii_in_place(lowered);
    // An empty domain is refused even without ICU.
    if (lowered.empty()) return std::nullopt;
    return lowered;
  }
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  // The first try allows four bytes per input byte plus 64; on overflow ICU reports the length it
  // needs and the call is repeated with exactly that size.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                             static_cast<int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    // Status and info of the failed first call are reset so its overflow does not reach the checks
    // below.
    info = UIDNA_INFO_INITIALIZER;
    length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                    out.data(), static_cast<int32_t>(out.size()), &info, &status);
  }
  // These flags are tolerated, so empty or over-long labels, an over-long name and hyphen
  // placement do not refuse a host; any other flagged error does.
  constexpr std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(status) || (info.errors & ~ignored) != 0 || length <= 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace

// Reads up to eight 16-bit pieces; compress records where "::" stands, and at the end the pieces
// after it are swapped to the end of the array, leaving zeros in the gap. For "1::2": address[0]
// is 1, the second colon sets compress to 2, 2 lands in address[2], and the swap moves it to
// address[7], giving 1:0:0:0:0:0:0:2.
std::optional<std::array<std::uint16_t, 8>> parse_url_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  std::optional<int> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece_index;
  }
  while (at(p) != -1) {
    // A ninth piece is refused.
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && hex_digit_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    // A '.' after hex digits starts a dotted IPv4 tail: the pointer steps back over those digits
    // to reread them as decimal, and the tail needs two free pieces, so piece_index may be at most
    // 6.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) < '0' || at(p) > '9') return std::nullopt;
        while (at(p) >= '0' && at(p) <= '9') {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        // Each two decimal numbers fill one 16-bit piece, the first as its high byte.
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single trailing colon is refused.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece_index++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    int swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

// Writes the first longest run of two or more zero pieces as "::"; only a strictly longer run
// replaces the best, so ties keep the earlier one. For 1:0:0:2:0:0:0:3 the run at index 4 wins,
// giving "1:0:0:2::3".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
  int best_start = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out;
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && pieces[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // A run at index 0 needs both colons, since no earlier piece wrote one; elsewhere the
      // previous piece already wrote the first.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%x", pieces[i]);
    out += hex;
    if (i != 7) out += ':';
  }
  return out;
}

std::optional<UrlHost> parse_url_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return std::nullopt;
    // The brackets are stripped before parsing and put back around the shortest form.
    auto pieces = parse_url_ipv6(input.substr(1, input.size() - 2));
    if (!pieces) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    // Each piece is stored high byte first, giving the 16 address bytes.
    for (std::size_t i = 0; i < 8; ++i) {
      bytes[2 * i] = static_cast<std::uint8_t>((*pieces)[i] >> 8);
      bytes[2 * i + 1] = static_cast<std::uint8_t>((*pieces)[i]);
    }
    return UrlHost{"[" + serialize_ipv6(*pieces) + "]", IpAddress::v6(bytes)};
  }
  if (!special) {
    for (unsigned char c : input) {
      if (is_forbidden_host_char(c)) return std::nullopt;
    }
    // An opaque host keeps its text, percent-encoded with the C0 control set, and carries no
    // address.
    return UrlHost{percent_encode(input, in_c0_control_percent_encode_set), std::nullopt};
  }
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return std::nullopt;
  for (unsigned char c : *ascii) {
    if (is_forbidden_domain_char(c)) return std::nullopt;
  }
  // A last label such as "09" looks numeric but fails IPv4 parsing, which refuses the whole host
  // rather than keeping it as a domain.
  if (ends_in_a_number(*ascii)) {
    const auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return UrlHost{ip_text(*address), address};
  }
  return UrlHost{std::move(*ascii), std::nullopt};
}

}  // namespace nuvra::net
