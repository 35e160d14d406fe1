// gb18030 (which gbk shares) and Big5.
#include <algorithm>
#include <cstdint>

#include "encoding/decoders.h"
#include "encoding/indexes.h"
#include "encoding/sequence_decoder.h"

namespace nuvra::encoding {
namespace {

// The code point of a four-byte sequence's pointer, or 0 for none.
char32_t gb18030_ranges_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  // The one pointer GB18030-2005 moved out of its range (its code point went to 0xA8BC).
  if (pointer == 7457) return 0xE7C7;
  const auto ranges = gb18030_ranges();
  const auto after = std::upper_bound(
      ranges.begin(), ranges.end(), pointer,
      [](std::uint32_t value, const Gb18030Range& range) { return value < range.pointer; });
  const Gb18030Range& range = *(after - 1);  // the first range starts at pointer 0
  return range.code_point + (pointer - range.pointer);
}

class Gb18030Rules {
 public:
  bool start(std::uint8_t byte, Utf8Writer& out) {
    if (byte == 0x80) {
      out.put(0x20AC);
      return false;
    }
    if (byte == 0xFF) {
      out.put_error();
      return false;
    }
    first_ = byte;
    second_ = third_ = 0;
    return true;
  }

  SequenceStep next(std::uint8_t byte, Utf8Writer& out) {
    if (third_ != 0) {
      // The second, third and this byte are read again when this one is no digit.
      if (!in_range(byte, 0x30, 0x39)) return {SequenceStep::failed, 3};
      const std::uint32_t pointer = (first_ - 0x81) * (10 * 126 * 10) +
                                    (second_ - 0x30) * (10 * 126) + (third_ - 0x81) * 10 +
                                    (byte - 0x30);
      const char32_t code_point = gb18030_ranges_code_point(pointer);
      if (code_point == 0) return {SequenceStep::failed, 0};
      out.put(code_point);
      return sequence_written();
    }
    if (second_ != 0) {
      if (!in_range(byte, 0x81, 0xFE)) return {SequenceStep::failed, 2};
      third_ = byte;
      return sequence_pending();
    }
    if (in_range(byte, 0x30, 0x39)) {
      second_ = byte;
      return sequence_pending();
    }
    if (in_range(byte, 0x40, 0x7E) || in_range(byte, 0x80, 0xFE)) {
      const std::uint8_t offset = byte < 0x7F ? 0x40 : 0x41;
      const char16_t code_point = index_[(first_ - 0x81) * 190 + (byte - offset)];
      if (code_point != 0) {
        out.put(code_point);
        return sequence_written();
      }
    }
    return sequence_failed(byte);
  }

 private:
  std::span<const char16_t> index_ = gb18030_index();
  std::uint8_t first_ = 0, second_ = 0, third_ = 0;
};

class Big5Rules : public PairLeadRule {
 public:
  SequenceStep next(std::uint8_t byte, Utf8Writer& out) {
    if (!in_range(byte, 0x40, 0x7E) && !in_range(byte, 0xA1, 0xFE)) return sequence_failed(byte);
    const std::uint8_t offset = byte < 0x7F ? 0x40 : 0x62;
    const std::size_t pointer = (lead_ - 0x81) * 157 + (byte - offset);
    // Four pointers stand for a letter and a combining mark, which no code point covers.
    switch (pointer) {
      case 1133:
        return two(0x00CA, 0x0304, out);
      case 1135:
        return two(0x00CA, 0x030C, out);
      case 1164:
        return two(0x00EA, 0x0304, out);
      case 1166:
        return two(0x00EA, 0x030C, out);
      default:
        break;
    }
    if (index_[pointer] == 0) return sequence_failed(byte);
    out.put(index_[pointer]);
    return sequence_written();
  }

 private:
  static SequenceStep two(char32_t letter, char32_t mark, Utf8Writer& out) {
    out.put(letter);
    out.put(mark);
    return sequence_written();
  }

  std::span<const char32_t> index_ = big5_index();
};

}  // namespace

std::string decode_gb18030(std::string_view bytes) {
  return decode_sequences(bytes, Gb18030Rules{});
}

std::string decode_big5(std::string_view bytes) { return decode_sequences(bytes, Big5Rules{}); }

}  // namespace nuvra::encoding
