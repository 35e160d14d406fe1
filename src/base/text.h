// Small text helpers shared by the parsers of protocol elements, command output and
// configuration text. Case folding here is ASCII only, never by locale or Unicode rules.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_upper_alpha(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower_alpha(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_alpha(char c) { return is_ascii_upper_alpha(c) || is_ascii_lower_alpha(c); }
constexpr bool is_ascii_alphanumeric(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }

constexpr char ascii_lower(char c) {
  return is_ascii_upper_alpha(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char ascii_upper(char c) {
  return is_ascii_lower_alpha(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

inline void lower_ascii_in_place(std::string& text) {
  for (char& c : text) c = ascii_lower(c);
}

inline std::string to_ascii_lower(std::string_view text) {
  std::string lower(text);
  lower_ascii_in_place(lower);
  return lower;
}

constexpr bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// ASCII white space: blank, tab, CR, LF, VT, FF.
inline constexpr std::string_view ASCII_WHITE_SPACE = " \t\r\n\v\f";

constexpr bool is_ascii_white_space(char c) {
  return ASCII_WHITE_SPACE.find(c) != std::string_view::npos;
}

// 0 to 15 for a hexadecimal digit of either case, -1 otherwise.
constexpr int hex_digit_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The URL Standard's percent-decode: "%" and two hex digits become that byte; anything
// else, a stray "%" included, stays as it is.
std::string percent_decode(std::string_view text);

// A percent-encode set of the URL Standard: true for each byte it encodes.
using PercentEncodeSet = bool (*)(unsigned char byte);

// The C0 control percent-encode set: the controls, DEL and every byte from 0x80 up, so a
// non-ASCII code point is encoded as its UTF-8 bytes. The standard's other sets add to it.
constexpr bool in_c0_control_percent_encode_set(unsigned char byte) {
  return byte < 0x20 || byte > 0x7E;
}

// Appends `byte`, as "%" and two upper-case hex digits when `encode_set` holds it.
void append_percent_encoded(std::string& out, unsigned char byte, PercentEncodeSet encode_set);

// `text` with each byte that `encode_set` holds percent-encoded.
std::string percent_encode(std::string_view text, PercentEncodeSet encode_set);

// One or more ASCII digits and nothing else.
constexpr bool is_ascii_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_ascii_digit);
}

// One optional leading "+", then one or more ASCII digits and nothing else, fitting T.
template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<T>::max()) return std::nullopt;
  }
  return static_cast<T>(value);
}

// `text` without ASCII white space at either end.
std::string_view trim_ascii_white_space(std::string_view text);

// The pieces of `text` between each `separator`: n separators make n + 1 pieces, empty
// ones included, so "" is one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator);

// The lines of `text` without their "\n" or "\r\n" ends; a final line end adds no line and
// "" has none. A "\r" that no "\n" follows stays in its line.
std::vector<std::string_view> split_lines(std::string_view text);

// The runs of text between characters of `white_space`, ASCII white space unless named.
std::vector<std::string_view> split_words(std::string_view text,
                                          std::string_view white_space = ASCII_WHITE_SPACE);

// Unicode White_Space: tab to carriage return, space, U+0085, U+00A0, U+1680, U+2000 to
// U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// `text` without Unicode white space at either end. Bytes that are not well-formed UTF-8
// are never white space, so a stray 0x85 or an overlong blank stays.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace nuvra
