/*
 * Checks, writes and repairs UTF-8 on top of decode_utf8_sequence: is_well_formed_utf8 and
 * decode_utf8 both step through the text one sequence at a time. decode_utf8 also hops over ASCII
 * runs, and it copies out only the stretches between ill-formed subparts.
 */
#include "base/utf8.h"

#include <cstring>

namespace nuvra {

bool is_well_formed_utf8(std::string_view text) {
  while (!text.empty()) {
    const Utf8Sequence sequence = decode_utf8_sequence(text);
    if (!sequence.well_formed) return false;
    text.remove_prefix(sequence.length);
  }
  return true;
}

void append_utf8(std::string& out, char32_t code_point) {
  const auto c = static_cast<std::uint32_t>(code_point);
  // The form is picked by the value's size. For example, U+00E9 takes two bytes: c >> 6 is 3,
  // giving 0xC3, and c & 0x3F is 0x29, giving 0xA9.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A new buffer is built only once an ill-formed subpart turns up; ASCII runs, the bulk of
// most texts, are passed over eight bytes at a time.
std::string decode_utf8(std::string bytes, std::size_t start) {
  const std::string_view view(bytes);
  const std::size_t size = view.size();
  std::string out;
  bool repaired = false;
  std::size_t copied_up_to = start;  // bytes before this index are in `out`
  std::size_t i = start;
  while (i < size) {
    if (static_cast<unsigned char>(view[i]) < 0x80) {
      ++i;
      std::uint64_t word = 0;
      while (i + sizeof word <= size) {
        std::memcpy(&word, view.data() + i, sizeof word);
        // A byte of 0x80 or above anywhere in the eight stops the skip, and the outer loop then
        // looks at byte i on its own.
        if ((word & 0x8080808080808080U) != 0) break;
        i += sizeof word;
      }
      continue;
    }
    const Utf8Sequence sequence = decode_utf8_sequence(view.substr(i));
    if (!sequence.well_formed) {
      if (!repaired) {
        out.reserve(size - start + 3);
        repaired = true;
      }
      out.append(view.substr(copied_up_to, i - copied_up_to));
      append_utf8(out, REPLACEMENT_CHARACTER);
      // The subpart's bytes are skipped, not copied. Well-formed sequences leave copied_up_to
      // where it is and go out in bulk with the next append.
      copied_up_to = i + sequence.length;
    }
    i += sequence.length;
  }
  if (!repaired) {
    // With no repair, the output is the input minus the skipped prefix, in the same buffer.
    bytes.erase(0, start);
    return bytes;
  }
  out.append(view.substr(copied_up_to));
  return out;
}

}  // namespace nuvra
