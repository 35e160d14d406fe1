/*
 * Decodes UTF-8 one code point at a time and uses that to trim Unicode white space from both ends
 * of a text, returning a view into the input.
 */
#include "net/unicode_text.h"

#include <cstdint>

namespace nuvra::net {

DecodedCodePoint decode_first_code_point(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  if (lead < 0x80) {
    length = 1;
  } else if ((lead >> 5) == 0x6) {
    length = 2;
  } else if ((lead >> 4) == 0xE) {
    length = 3;
  } else if ((lead >> 3) == 0x1E) {
    length = 4;
  }
  // A byte that leads no sequence, or a sequence cut off by the end of the text, yields the lead
  // byte alone with length 1.
  if (length == 0 || length > text.size()) return {lead, 1};
  // The lead's payload bits: 0x7F >> length keeps 0x1F (5 bits) for a two-byte lead, 0x0F for
  // three and 0x07 for four.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {lead, 1};
    value = (value << 6) | (byte(i) & 0x3F);
  }
  return {value, length};
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  while (!text.empty()) {
    auto first = decode_first_code_point(text);
    if (!is_unicode_white_space(first.code_point)) break;
    text.remove_prefix(first.length);
  }
  // Walk forward to find where trailing white space begins.
  std::size_t end = 0;
  // Each step moves past one decoded unit, so end ends up just after the last code point that is
  // not white space; a text that is all white space was already emptied by the loop above.
  for (std::size_t i = 0; i < text.size();) {
    auto next = decode_first_code_point(text.substr(i));
    i += next.length;
    if (!is_unicode_white_space(next.code_point)) end = i;
  }
  return text.substr(0, end);
}

}  // namespace nuvra::net
