/*
 * Reads one tag-length-value element from the front of a span and returns views of its content, of
 * the whole element and of the bytes after it. Any header or length that would run past the buffer
 * is refused.
 */
#include "pin/der_reader.h"

#include <cstddef>

namespace nuvra::pin {

std::optional<DerElement> der_read_tlv(Bytes bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const std::uint8_t tag = bytes[0];
  const std::uint8_t first_length_byte = bytes[1];

  std::size_t header_size = 2;
  std::size_t content_size = first_length_byte;
  if (first_length_byte >= 0x80) {
    const std::size_t length_bytes = first_length_byte & 0x7Fu;
    // Allowing at most four length bytes keeps content_size within 32 bits. A first byte of 0x80
    // gives zero length bytes and is refused.
    if (length_bytes < 1 || length_bytes > 4 || length_bytes > bytes.size() - 2) {
      return std::nullopt;
    }
    content_size = 0;
    for (std::size_t i = 0; i < length_bytes; ++i) {
      content_size = (content_size << 8) | bytes[2 + i];
    }
    header_size = 2 + length_bytes;
  }
  // The checks above keep header_size within the buffer, so this subtraction cannot wrap.
  if (content_size > bytes.size() - header_size) return std::nullopt;

  const std::size_t element_size = header_size + content_size;
  return DerElement{
      .tag = tag,
      .value = bytes.subspan(header_size, content_size),
      .element = bytes.first(element_size),
      .rest = bytes.subspan(element_size),
  };
}

}  // namespace nuvra::pin
