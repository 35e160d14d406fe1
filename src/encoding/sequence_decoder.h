// The loop that gb18030, Big5, EUC-JP, Shift_JIS and EUC-KR share: ASCII bytes stand for
// themselves between sequences, another byte either is a character or starts a sequence,
// and a sequence ends in a character or in an error after which some of its bytes are read
// again. The input ending inside a sequence is one error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "encoding/utf8_writer.h"

namespace nuvra::encoding {

struct SequenceStep {
  enum Kind { written, pending, failed } kind;
  std::size_t read_again = 0;  // for failed: how many of the bytes read so far come again
};

inline SequenceStep sequence_written() { return {SequenceStep::written}; }
inline SequenceStep sequence_pending() { return {SequenceStep::pending}; }
// The usual failure: a last byte that is ASCII is read again, any other is dropped.
inline SequenceStep sequence_failed(std::uint8_t last) {
  return {SequenceStep::failed, last < 0x80 ? std::size_t{1} : std::size_t{0}};
}

// The start of Big5 and EUC-KR: bytes 0x81 to 0xFE lead a pair, any other is an error.
class PairLeadRule {
 public:
  bool start(std::uint8_t byte, Utf8Writer& out) {
    if (byte < 0x81 || byte == 0xFF) {
      out.put_error();
      return false;
    }
    lead_ = byte;
    return true;
  }

 protected:
  std::uint8_t lead_ = 0;
};

// `Rules` has `bool start(std::uint8_t byte, Utf8Writer& out)`, which writes the character a
// byte of 0x80 or above stands for (or an error) and returns false, or returns true when
// the byte starts a sequence; and `SequenceStep next(std::uint8_t byte, Utf8Writer& out)`,
// which takes the following bytes of a sequence and writes its character when it is whole.
template <typename Rules>
std::string decode_sequences(std::string_view input, Rules rules) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
  const std::size_t size = input.size();
  std::string text;
  Utf8Writer out(text, size + size / 2);
  bool in_sequence = false;
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t byte = bytes[i++];
    out.make_room();
    if (in_sequence) {
      const SequenceStep step = rules.next(byte, out);
      if (step.kind == SequenceStep::pending) continue;
      in_sequence = false;
      if (step.kind == SequenceStep::failed) {
        i -= step.read_again;
        out.put_error();
      }
    } else if (byte < 0x80) {
      out.put_ascii(byte);
      for (std::uint64_t word; i + sizeof word <= size; i += sizeof word) {
        std::memcpy(&word, bytes + i, sizeof word);
        if ((word & HIGH_BITS) != 0) break;
        out.make_room();
        out.put_ascii_word(word);
      }
    } else {
      in_sequence = rules.start(byte, out);
    }
  }
  if (in_sequence) {
    out.make_room();
    out.put_error();
  }
  return std::move(out).finish();
}

}  // namespace nuvra::encoding
