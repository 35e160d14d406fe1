// EUC-JP, ISO-2022-JP and Shift_JIS.
#include <cstdint>
#include <optional>

#include "encoding/decoders.h"
#include "encoding/indexes.h"
#include "encoding/sequence_decoder.h"
#include "encoding/utf8_writer.h"

namespace nuvra::encoding {
namespace {

// Code point of the first halfwidth katakana; a byte b in its range maps to this base plus b minus
// the range's first byte.
constexpr char32_t HALFWIDTH_KATAKANA_BASE = 0xFF61;

// Rules for decode_sequences: a lead byte is 0x8E (katakana), 0x8F (three-byte JIS X 0212
// sequence) or 0xA1 to 0xFE (JIS X 0208 pair).
class EucJpRules {
 public:
  bool start(std::uint8_t byte, Utf8Writer& out) {
    if (byte != 0x8E && byte != 0x8F && !in_range(byte, 0xA1, 0xFE)) {
      out.put_error();
      return false;
    }
    lead_ = byte;
    use_jis0212_ = false;
    return true;
  }

  SequenceStep next(std::uint8_t byte, Utf8Writer& out) {
    if (lead_ == 0x8E && in_range(byte, 0xA1, 0xDF)) {
      // 0x8E 0xA1 gives U+FF61 and 0x8E 0xDF gives U+FF9F.
      out.put(HALFWIDTH_KATAKANA_BASE - 0xA1 + byte);
      return sequence_written();
    }
    if (lead_ == 0x8F && in_range(byte, 0xA1, 0xFE)) {
      use_jis0212_ = true;
      // The second byte takes the lead's place, so the third byte goes through the pair formula
      // below against the JIS X 0212 table.
      lead_ = byte;
      return sequence_pending();
    }
    if (in_range(lead_, 0xA1, 0xFE) && in_range(byte, 0xA1, 0xFE)) {
      // Rows and cells of 94: lead 0xB0 and trail 0xA1 give pointer 15 * 94 + 0 = 1410.
      const std::size_t pointer = (lead_ - 0xA1) * 94 + (byte - 0xA1);
      const char16_t code_point = use_jis0212_ ? jis0212_[pointer] : jis0208_[pointer];
      if (code_point != 0) {
        out.put(code_point);
        return sequence_written();
      }
    }
    return sequence_failed(byte);
  }

 private:
  std::span<const char16_t> jis0208_ = jis0208_index();
  std::span<const char16_t> jis0212_ = jis0212_index();
  std::uint8_t lead_ = 0;
  bool use_jis0212_ = false;
};

class ShiftJisRules {
 public:
  bool start(std::uint8_t byte, Utf8Writer& out) {
    if (byte == 0x80) {
      out.put(0x0080);
    } else if (in_range(byte, 0xA1, 0xDF)) {
      out.put(HALFWIDTH_KATAKANA_BASE - 0xA1 + byte);
    } else if (in_range(byte, 0x81, 0x9F) || in_range(byte, 0xE0, 0xFC)) {
      lead_ = byte;
      return true;
    } else {
      out.put_error();
    }
    return false;
  }

  SequenceStep next(std::uint8_t byte, Utf8Writer& out) {
    if (!in_range(byte, 0x40, 0x7E) && !in_range(byte, 0x80, 0xFC)) return sequence_failed(byte);
    const std::uint8_t offset = byte < 0x7F ? 0x40 : 0x41;
    // Pointers run 188 per lead, skipping 0x7F among trails and 0xA0 to 0xDF among leads: lead
    // 0xE0 and trail 0x80 give (0xE0 - 0xC1) * 188 + (0x80 - 0x41) = 31 * 188 + 63 = 5891.
    const std::uint8_t lead_offset = lead_ < 0xA0 ? 0x81 : 0xC1;
    const std::size_t pointer = (lead_ - lead_offset) * 188 + (byte - offset);
    // The end-user-defined area maps straight onto the Private Use Area.
    if (pointer >= 8836 && pointer <= 10715) {
      // Pointer 8836 becomes U+E000 and 10715 becomes U+E757.
      out.put(0xE000 - 8836 + pointer);
      return sequence_written();
    }
    // A zero entry marks a pointer with no code point, so the pair is an error.
    if (jis0208_[pointer] == 0) return sequence_failed(byte);
    out.put(jis0208_[pointer]);
    return sequence_written();
  }

 private:
  std::span<const char16_t> jis0208_ = jis0208_index();
  std::uint8_t lead_ = 0;
};

}  // namespace

std::string decode_euc_jp(std::string_view bytes) { return decode_sequences(bytes, EucJpRules{}); }

std::string decode_shift_jis(std::string_view bytes) {
  return decode_sequences(bytes, ShiftJisRules{});
}

std::string decode_iso_2022_jp(std::string_view input) {
  enum class State { ascii, roman, katakana, lead_byte, trail_byte, escape_start, escape };
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
  const std::size_t size = input.size();
  const auto jis0208 = jis0208_index();
  std::string text;
  Utf8Writer out(text, size + size / 2);
  State state = State::ascii;
  // The state that text is read in, restored after a failed escape; state itself may be a
  // transient escape or trail state.
  State output_state = State::ascii;
  std::uint8_t lead = 0;
  // Whether the last thing read was an escape sequence that produced nothing yet: two in a
  // row are an error, so that escapes cannot hide text.
  bool output = false;
  constexpr int ESC = 0x1B;
  constexpr int END_OF_INPUT = -1;  // the end of input, which every later read sees again
  std::size_t i = 0;
  for (;;) {
    // END_OF_INPUT is -1, outside every byte range, so each state sees it as an unmatched byte.
    const int byte = i < size ? bytes[i++] : END_OF_INPUT;
    out.make_room();
    switch (state) {
      case State::ascii:
      case State::roman:
      case State::katakana:
      case State::lead_byte:
        // Input may end here, even in lead_byte state, without an error; only an unfinished pair
        // or escape adds one.
        if (byte == END_OF_INPUT) return std::move(out).finish();
        if (byte == ESC) {
          state = State::escape_start;
          break;
        }
        output = false;
        if (state == State::katakana) {
          if (byte >= 0x21 && byte <= 0x5F) {
            out.put(HALFWIDTH_KATAKANA_BASE - 0x21 + byte);
          } else {
            out.put_error();
          }
        } else if (state == State::lead_byte) {
          if (byte >= 0x21 && byte <= 0x7E) {
            lead = static_cast<std::uint8_t>(byte);
            state = State::trail_byte;
          } else {
            out.put_error();
          }
        } else if (byte > 0x7F || byte == 0x0E || byte == 0x0F) {
          out.put_error();
        } else if (state == State::roman && byte == 0x5C) {
          // In Roman state 0x5C is U+00A5 and 0x7E is U+203E; every other byte is ASCII.
          out.put(0x00A5);
        } else if (state == State::roman && byte == 0x7E) {
          out.put(0x203E);
        } else {
          out.put_ascii(static_cast<std::uint8_t>(byte));
        }
        break;
      case State::trail_byte:
        if (byte == ESC) {
          state = State::escape_start;
          // An escape after a lead byte drops that lead as one error before the escape is handled.
          out.put_error();
          break;
        }
        state = State::lead_byte;
        if (byte >= 0x21 && byte <= 0x7E) {
          // Same 94-cell layout as EUC-JP with rows from 0x21: lead 0x30 and trail 0x21 give
          // pointer 15 * 94 = 1410.
          const char32_t code_point = jis0208[(lead - 0x21) * 94 + (byte - 0x21)];
          if (code_point != 0) {
            out.put(code_point);
            break;
          }
        }
        out.put_error();
        break;
      case State::escape_start:
        if (byte == 0x24 || byte == 0x28) {
          lead = static_cast<std::uint8_t>(byte);
          state = State::escape;
          break;
        }
        // At end of input i already equals size, so every later read yields END_OF_INPUT without
        // stepping back.
        if (byte != END_OF_INPUT) --i;  // read again in the state before the escape
        output = false;
        state = output_state;
        out.put_error();
        break;
      case State::escape: {
        const std::uint8_t escape_lead = lead;
        lead = 0;
        std::optional<State> next;
        if (escape_lead == 0x28 && byte == 0x42) next = State::ascii;
        if (escape_lead == 0x28 && byte == 0x4A) next = State::roman;
        if (escape_lead == 0x28 && byte == 0x49) next = State::katakana;
        if (escape_lead == 0x24 && (byte == 0x40 || byte == 0x42)) next = State::lead_byte;
        if (next) {
          state = output_state = *next;
          const bool previous_output = output;
          output = true;
          // An escape directly after another escape with no text between is an error, though the
          // new state still takes effect.
          if (previous_output) out.put_error();
          break;
        }
        // The escape's second byte (and this one, unless the input ended) is read again.
        i -= byte == END_OF_INPUT ? 1 : 2;
        output = false;
        state = output_state;
        out.put_error();
        break;
      }
    }
  }
}

}  // namespace nuvra::encoding
