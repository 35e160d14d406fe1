// UTF-8 as the Encoding Standard decodes it: overlong forms, surrogates, code points past
// U+10FFFF and truncated sequences are ill-formed, and each maximal ill-formed subpart
// stands for one U+FFFD. Every module that reads or writes UTF-8 uses these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nuvra {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct Utf8Sequence {
  char32_t code_point = REPLACEMENT_CHARACTER;  // U+FFFD when ill-formed
  std::size_t length = 1;                       // bytes it takes, at least 1
  bool well_formed = false;
};

// The first sequence of a non-empty text. An ill-formed one takes its maximal subpart: the
// byte that showed it ill-formed is not part of it and starts the next sequence.
// Inline because the body decoder calls it for every non-ASCII character.
inline Utf8Sequence decode_utf8_sequence(std::string_view text) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t needed = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;  // overlong below U+0800
    if (lead == 0xED) upper = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    value = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;  // overlong below U+10000
    if (lead == 0xF4) upper = 0x8F;  // beyond U+10FFFF
  } else {
    return {};
  }
  for (std::size_t seen = 1; seen <= needed; ++seen) {
    if (seen >= text.size()) return {REPLACEMENT_CHARACTER, seen, false};
    const auto next = static_cast<std::uint8_t>(text[seen]);
    if (next < lower || next > upper) return {REPLACEMENT_CHARACTER, seen, false};
    lower = 0x80;
    upper = 0xBF;
    value = (value << 6) | (next & 0x3F);
  }
  return {value, needed + 1, true};
}

// Whether the whole text is well-formed UTF-8 (the empty text is).
bool is_well_formed_utf8(std::string_view text);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

// `bytes[start..]` as valid UTF-8, every ill-formed subpart replaced by U+FFFD. Takes the
// bytes by value so that well-formed input (the usual case) comes back in its own buffer.
std::string decode_utf8(std::string bytes, std::size_t start = 0);

}  // namespace nuvra
