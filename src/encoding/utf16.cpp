// UTF-16BE and UTF-16LE: an unpaired surrogate is one U+FFFD, and the code unit that showed
// it unpaired is read again.
#include <cstdint>
#include <optional>

#include "encoding/decoders.h"
#include "encoding/utf8_writer.h"

namespace nuvra::encoding {

std::string decode_utf_16(std::string_view input, bool big_endian) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
  const std::size_t size = input.size();
  std::string text;
  Utf8Writer out(text, size + size / 2);
  // Half of a code unit waiting for its second byte; together with lead_surrogate this is all the
  // state carried between iterations.
  std::optional<std::uint8_t> lead_byte;
  std::optional<char16_t> lead_surrogate;
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t byte = bytes[i++];
    if (!lead_byte) {
      lead_byte = byte;
      continue;
    }
    out.make_room();
    const auto code_unit =
        static_cast<char16_t>(big_endian ? (*lead_byte << 8) | byte : (byte << 8) | *lead_byte);
    lead_byte.reset();
    if (lead_surrogate) {
      const char16_t high = *lead_surrogate;
      lead_surrogate.reset();
      if (code_unit >= 0xDC00 && code_unit <= 0xDFFF) {
        // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        out.put(0x10000 + ((high - 0xD800) << 10) + (code_unit - 0xDC00));
        continue;
      }
      // The unit that broke the pair is read again on its own: D800 then 0041 gives U+FFFD then A.
      i -= 2;
      out.put_error();
      continue;
    }
    if (code_unit >= 0xD800 && code_unit <= 0xDBFF) {
      lead_surrogate = code_unit;
    } else if (code_unit >= 0xDC00 && code_unit <= 0xDFFF) {
      out.put_error();
    } else {
      out.put(code_unit);
    }
  }
  // A trailing odd byte, a dangling high surrogate or both give a single U+FFFD.
  if (lead_byte || lead_surrogate) {
    out.make_room();
    out.put_error();
  }
  return std::move(out).finish();
}

}  // namespace nuvra::encoding
