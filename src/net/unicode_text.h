// Small UTF-8 helpers for the texts `http_fetch` checks and scrubs.
#pragma once

#include <cstddef>
#include <string_view>

namespace nuvra::net {

struct DecodedCodePoint {
  char32_t code_point;
  std::size_t length;  // bytes taken from the text, at least 1
};

// The first code point of a non-empty text. A byte that starts no valid sequence counts
// as a code point of its own, so walking a text never splits a valid character.
DecodedCodePoint decode_first_code_point(std::string_view text);

// Unicode White_Space (tab to carriage return, space, U+0085, U+00A0, U+1680, U+2000 to
// U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_unicode_white_space(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace nuvra::net
