/*
 * Turns the host text of a URL into its serialized form and, for IP hosts, the address. Text in
 * brackets must be IPv6. Hosts of non-special schemes are checked for forbidden bytes and
 * percent-encoded as opaque text. Special hosts are percent-decoded, converted to ASCII (through
 * ICU's UTS #46 only when needs_idna says so, otherwise just lower-cased), checked for forbidden
 * bytes, and parsed as IPv4 when their last label is numeric. The ICU converter is created once
 * and shared.
 */
#include "url/url_host.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/text.h"

namespace nuvra::url {
namespace {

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

// Domains also reject the remaining C0 controls, DEL and '%'; a '%' can only remain if
// percent-decoding left it there.
bool is_forbidden_domain_char(unsigned char c) {
  return is_forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// The IPv4 number parser: decimal, "0x" hex or leading-zero octal. Values beyond 32 bits
// saturate, since any of them makes the address fail later but is still "a number".
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // An empty part, as in "1..2", is not a number.
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // "0x" alone is 0, "010" is octal 8, and "09" fails because 9 is not an octal digit; a single
  // "0" stays decimal.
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
    // Capped at 2^40, well below where uint64 could overflow.
    value =
        std::min<std::uint64_t>(value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit),
                                std::uint64_t{1} << 40);
  }
  return value;
}

bool ends_in_a_number(std::string_view input) {
  auto parts = split(input, '.');
  // One trailing empty label, from a trailing dot, is ignored; a lone empty label is not a number.
  // "a.0x1f" ends in a number, and "1.2.3.4.example" does not.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  return is_ascii_digits(last) || parse_ipv4_number(last).has_value();
}

std::optional<IpAddress> parse_ipv4(std::string_view input) {
  auto parts = split(input, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // All parts but the last must fit in one byte, and the last fills the remaining bytes: with 4
  // parts it must be below 256, with 1 part below 2^32. "0x7f.1" gives 127 << 24 plus 1, which is
  // 127.0.0.1.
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
    return U_SUCCESS(status) ? created : nullptr;
  }();
  return idna;
}

bool needs_idna(std::string_view domain) {
  for (std::size_t i = 0; i < domain.size(); ++i) {
    if (static_cast<unsigned char>(domain[i]) >= 0x80) return true;
    // Labels that start with "xn--" in any case go through IDNA as well, because ICU validates
    // Punycode; "| 0x20" lower-cases ASCII letters.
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
    if (lowered.empty()) return std::nullopt;
    return lowered;
  }
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  // First try with a generous buffer; on overflow ICU reports the needed length, and the second
  // call gets exactly that size.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                             static_cast<int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                    out.data(), static_cast<int32_t>(out.size()), &info, &status);
  }
  // Errors for empty labels, lengths and hyphens are ignored, so a trailing dot such as "a.test."
  // and long labels are accepted.
  constexpr std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(status) || (info.errors & ~ignored) != 0 || length <= 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace

std::optional<UrlHost> parse_url_host(std::string_view input, bool special) {
  // A lone "[" fails too, because its last byte is not ']'.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return UrlHost{"[" + ipv6_hex_text(*address) + "]", address};
  }
  if (!special) {
    for (unsigned char c : input) {
      if (is_forbidden_host_char(c)) return std::nullopt;
    }
    return UrlHost{percent_encode(input, in_c0_control_percent_encode_set), std::nullopt};
  }
  // Decoding comes first, so "%41" becomes "A" and is then lower-cased to "a".
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return std::nullopt;
  for (unsigned char c : *ascii) {
    if (is_forbidden_domain_char(c)) return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) {
    const auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return UrlHost{ip_text(*address), address};
  }
  return UrlHost{std::move(*ascii), std::nullopt};
}

}  // namespace nuvra::url
