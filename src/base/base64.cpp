/*
 * Converts between bytes and padded standard Base64 text, decoding strictly in two passes over the
 * same code. decode first runs decode_into with a null output so the text is only validated, and
 * only on success runs it again to append bytes to a buffer reserved once. decode_into handles
 * each full quad except the last, then hands the tail (empty, one to three symbols, or the final
 * four) to decode_final_quad, which alone deals with padding and leftover bits. Encoding fills a
 * text of the final length with "=" and overwrites the symbol slots group by group.
 */
#include "base/base64.h"

#include <algorithm>
#include <array>

namespace nuvra {
namespace {

constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t INVALID = 0xFF;
constexpr char PAD = '=';

// Maps each byte to its 6-bit index in ALPHABET; every other byte, "=" included, stays INVALID, so
// one lookup rejects both foreign bytes and misplaced padding.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(INVALID);
  for (std::size_t i = 0; i < ALPHABET.size(); ++i) {
    table[static_cast<std::uint8_t>(ALPHABET[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> TABLE = make_table();

std::uint8_t byte_at(std::string_view text, std::size_t i) {
  return static_cast<std::uint8_t>(text[i]);
}

Error invalid_symbol(std::uint8_t byte, std::size_t offset) {
  return Error{"Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) +
               "."};
}

// The last one to four symbols, where padding may appear. Without `out` it only checks.
template <typename Bytes>
Status decode_final_quad(std::string_view text, std::size_t start, Bytes* out) {
  std::array<std::uint8_t, 4> morsels{};
  std::size_t morsel_count = 0;
  std::size_t padding_count = 0;
  std::size_t first_padding = 0;
  std::uint8_t last_symbol = 0;
  // The tail holds at most four bytes, because decode_into starts it no more than four bytes from
  // the end, so morsels cannot overflow.
  for (std::size_t i = 0; start + i < text.size(); ++i) {
    const std::uint8_t b = byte_at(text, start + i);
    if (b == PAD) {
      // Padding is only allowed after the first two symbols of the quad.
      if (i < 2) return invalid_symbol(b, start + i);
      if (padding_count == 0) first_padding = i;
      ++padding_count;
      continue;
    }
    // A symbol after padding is reported at the first "=": "AQ=A" fails as symbol 61 at offset 2.
    if (padding_count > 0) return invalid_symbol(PAD, start + first_padding);
    if (TABLE[b] == INVALID) return invalid_symbol(b, start + i);
    last_symbol = b;
    morsels[morsel_count++] = TABLE[b];
  }
  // One symbol cannot make a byte: "AQIDB" fails with length 5 (tail start 4 plus one symbol). An
  // empty text has no symbols and decodes to nothing.
  if (!text.empty() && morsel_count < 2) {
    return Error{"Invalid input length: " + std::to_string(start + morsel_count)};
  }
  // Padding is required: symbols plus "=" must make four, so "AQ" and "AQ=" both fail here.
  if ((padding_count + morsel_count) % 4 != 0) return Error{"Invalid padding"};

  // Two, three or four symbols give one, two or three bytes; the symbols sit left-aligned in bits
  // 31 to 8.
  const std::size_t byte_count = morsel_count * 6 / 8;
  const std::uint32_t bits = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                             (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  // Every bit below the decoded bytes must be zero. For "AR==", R is 17 and bits is 0x01100000;
  // one byte gives the mask 0x00FFFFFF, bit 0x00100000 is set, so R at offset 1 is refused.
  const std::uint32_t unused =
      byte_count == 0 ? ~std::uint32_t{0} : ~std::uint32_t{0} >> (byte_count * 8);
  if ((bits & unused) != 0) {
    return Error{"Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                 std::to_string(start + morsel_count - 1) + "."};
  }
  if (out == nullptr) return Ok{};
  for (std::size_t i = 0; i < byte_count; ++i) {
    out->push_back(static_cast<typename Bytes::value_type>(bits >> (24 - 8 * i)));
  }
  return Ok{};
}

// Decodes `text` into `out` (bytes or a text), or only checks it when `out` is null.
template <typename Bytes>
Status decode_into(std::string_view text, Bytes* out) {
  const std::size_t remainder = text.size() % 4;
  // A stray trailing byte such as a newline is named before anything else.
  if (remainder == 1) {
    const std::uint8_t last = byte_at(text, text.size() - 1);
    if (last != PAD && TABLE[last] == INVALID) return invalid_symbol(last, text.size() - 1);
  }
  // Every quad but the last cannot hold padding.
  std::size_t full_quads_end = text.size() - remainder;
  // With a length divisible by four, the last quad still goes to decode_final_quad, since only it
  // may hold "="; an empty text leaves 0.
  if (remainder == 0) full_quads_end = full_quads_end >= 4 ? full_quads_end - 4 : 0;

  for (std::size_t start = 0; start < full_quads_end; start += 4) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::uint8_t b = byte_at(text, start + i);
      // Padding inside a full quad fails here, since "=" is INVALID: "AQ==AQ==" fails at offset 2.
      if (TABLE[b] == INVALID) return invalid_symbol(b, start + i);
      bits = (bits << 6) | TABLE[b];
    }
    if (out == nullptr) continue;
    using Byte = typename Bytes::value_type;
    out->push_back(static_cast<Byte>(bits >> 16));
    out->push_back(static_cast<Byte>(bits >> 8));
    out->push_back(static_cast<Byte>(bits));
  }
  return decode_final_quad(text, full_quads_end, out);
}

// The whole text is checked before anything is decoded, so a failure leaves no bytes.
template <typename Bytes>
Result<Bytes> decode(std::string_view text) {
  // Bytes must be given explicitly because nullptr cannot deduce it.
  NUVRA_RETURN_IF_ERROR(decode_into<Bytes>(text, nullptr));
  Bytes out;
  // Three bytes per four symbols is an upper bound, so the second pass never regrows the buffer.
  out.reserve(text.size() / 4 * 3);
  (void)decode_into(text, &out);
  return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  return decode<std::vector<std::uint8_t>>(text);
}

Result<std::string> decode_base64_text(std::string_view text) { return decode<std::string>(text); }

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  // Four symbols per started group of three bytes; slots no symbol overwrites keep "=".
  std::string text((bytes.size() + 2) / 3 * 4, PAD);
  std::size_t at = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t bits = std::uint32_t{bytes[i]} << 16;
    if (count > 1) bits |= std::uint32_t{bytes[i + 1]} << 8;
    if (count > 2) bits |= bytes[i + 2];
    // A group of count bytes yields count+1 symbols. For "f" (0x66), bits is 0x660000: s=0 gives
    // 25 ("Z"), s=1 gives 32 ("g"), leaving "Zg==".
    for (std::size_t s = 0; s <= count; ++s) text[at + s] = ALPHABET[(bits >> (18 - 6 * s)) & 0x3F];
    at += 4;
  }
  return text;
}

std::string encode_base64(std::string_view bytes) {
  return encode_base64(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace nuvra
