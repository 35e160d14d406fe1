/*
 * Implements the text helpers that need more than a header line: trimming, percent decoding and
 * encoding, and splitting by separator, line and word. The functions that return string_view give
 * views into the caller's text, so the text must outlive them. Unicode trimming decodes one UTF-8
 * sequence at a time and treats only well-formed white space as a blank.
 */
#include "base/text.h"

#include "base/utf8.h"

namespace nuvra {

std::string_view trim_ascii_white_space(std::string_view text) {
  const std::size_t first = text.find_first_not_of(ASCII_WHITE_SPACE);
  if (first == std::string_view::npos) return {};
  // Reaching this line means a non-blank exists, so find_last_not_of finds it and the length is at
  // least 1.
  return text.substr(first, text.find_last_not_of(ASCII_WHITE_SPACE) - first + 1);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // i + 2 < size makes sure both hex characters exist, so a "%" near the end, as in "%4", stays.
    // In "%%41" the first "%" is followed by "%", which is not hex, so it stays and "%41" then
    // becomes "A".
    const int high = text[i] == '%' && i + 2 < text.size() ? hex_digit_value(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit_value(text[i + 2]) : -1;
    if (low >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, which is "/".
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void append_percent_encoded(std::string& out, unsigned char byte, PercentEncodeSet encode_set) {
  if (!encode_set(byte)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  constexpr std::string_view HEX_DIGITS = "0123456789ABCDEF";
  out.push_back('%');
  // 0xC3 gives HEX_DIGITS[12] = 'C' and HEX_DIGITS[3] = '3', so it is written as "%C3".
  out.push_back(HEX_DIGITS[byte >> 4]);
  out.push_back(HEX_DIGITS[byte & 0x0F]);
}

std::string percent_encode(std::string_view text, PercentEncodeSet encode_set) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) append_percent_encoded(out, static_cast<unsigned char>(c), encode_set);
  return out;
}

// Each pass takes the piece before the next separator. A separator at the very end leaves an empty
// final piece, and the missing separator ends the loop.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t end = text.find(separator);
    // With end at npos, substr takes the rest of the text.
    pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // The loop stops once the text is empty, so a final "\n" adds no line and "" gives none.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      lines.push_back(line);
      break;
    }
    // Only the "\r" right before a "\n" goes. "a\r\r\n" keeps one, and a final segment with no
    // "\n" keeps its "\r".
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> split_words(std::string_view text, std::string_view white_space) {
  std::vector<std::string_view> found;
  for (std::size_t start = text.find_first_not_of(white_space); start != std::string_view::npos;) {
    const std::size_t end = text.find_first_of(white_space, start);
    // When end is npos, end - start is still larger than what is left, so substr takes the rest of
    // the word.
    found.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = text.find_first_not_of(white_space, end);
  }
  return found;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;  // just past the last code point that is not white space
  bool seen_other = false;
  // A malformed sequence counts as non-space. begin moves past leading blanks until the first
  // other sequence, and end is moved only past non-blanks, so trailing blanks never extend it.
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = decode_utf8_sequence(text.substr(i));
    const bool space = sequence.well_formed && is_unicode_white_space(sequence.code_point);
    i += sequence.length;
    if (space) {
      if (!seen_other) begin = i;
      continue;
    }
    seen_other = true;
    end = i;
  }
  // Text that is empty or all white space gives an empty view.
  return seen_other ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace nuvra
