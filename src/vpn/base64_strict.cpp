/*
 * Decodes standard Base64 strictly into a vector. decode_into first names a stray last byte when
 * the length leaves a remainder of one, decodes every quad that cannot hold padding in a plain
 * loop, then hands the last one to four symbols to decode_final_quad, which checks where padding
 * sits, the length and the unused bits. decode_base64_strict reserves the output once and, on any
 * failure, wipes what was written with sodium_memzero before returning the error.
 */
#include "vpn/base64_strict.h"

#include <sodium.h>

#include <array>
#include <string>

namespace nuvra::vpn {
namespace {

constexpr std::uint8_t INVALID = 0xFF;
constexpr char PAD = '=';

// Each byte maps to INVALID except the 64 alphabet characters, which map to their six-bit value;
// '=' stays INVALID and is handled on its own.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(INVALID);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> TABLE = make_table();

// The cast to unsigned keeps bytes above 0x7F from indexing the table with a negative value.
std::uint8_t byte_at(std::string_view text, std::size_t i) {
  return static_cast<std::uint8_t>(text[i]);
}

Error invalid_symbol(std::uint8_t byte, std::size_t offset) {
  return Error{"Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) +
               "."};
}

// The last one to four symbols, where padding may appear.
Status decode_final_quad(std::string_view text, std::size_t start, std::vector<std::uint8_t>& out) {
  std::array<std::uint8_t, 4> morsels{};
  std::size_t morsel_count = 0;
  std::size_t padding_count = 0;
  std::size_t first_padding = 0;
  std::uint8_t last_symbol = 0;
  // Runs to the end of the text, so a tail of one to three symbols with no padding is also checked
  // here.
  for (std::size_t i = 0; start + i < text.size(); ++i) {
    const std::uint8_t b = byte_at(text, start + i);
    if (b == PAD) {
      // Padding is only allowed after the first two symbols of the quad.
      if (i < 2) return invalid_symbol(b, start + i);
      if (padding_count == 0) first_padding = i;
      ++padding_count;
      continue;
    }
    // A symbol after padding is reported at the first '=': "QQ=A" fails at offset 2.
    if (padding_count > 0) return invalid_symbol(PAD, start + first_padding);
    if (TABLE[b] == INVALID) return invalid_symbol(b, start + i);
    last_symbol = b;
    morsels[morsel_count++] = TABLE[b];
  }
  // Fewer than two data symbols cannot make a byte: "QUJDA" fails with "Invalid input length: 5";
  // empty text passes and yields nothing.
  if (!text.empty() && morsel_count < 2) {
    return Error{"Invalid input length: " + std::to_string(start + morsel_count)};
  }
  // Symbols and padding must fill a whole quad: "QQ" and "QQ=" fail here, "QQ==" passes.
  if ((padding_count + morsel_count) % 4 != 0) return Error{"Invalid padding"};

  // Two symbols give one byte, three give two, four give three.
  const std::size_t byte_count = morsel_count * 6 / 8;
  // The symbols are packed from the top of a 32-bit word; missing ones stay zero from the array's
  // initialiser.
  const std::uint32_t bits = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                             (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  // Bits below the decoded bytes must be zero: "QQ==" leaves 0000 after its byte and passes,
  // "QR==" leaves 0001 and fails.
  const std::uint32_t unused =
      byte_count == 0 ? ~std::uint32_t{0} : ~std::uint32_t{0} >> (byte_count * 8);
  if ((bits & unused) != 0) {
    // The offset is that of the last data symbol, start + morsel_count - 1.
    return Error{"Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                 std::to_string(start + morsel_count - 1) + "."};
  }
  for (std::size_t i = 0; i < byte_count; ++i) {
    out.push_back(static_cast<std::uint8_t>(bits >> (24 - 8 * i)));
  }
  return Ok{};
}

Status decode_into(std::string_view text, std::vector<std::uint8_t>& out) {
  const std::size_t remainder = text.size() % 4;
  // A stray trailing byte such as a newline is named before anything else.
  if (remainder == 1) {
    const std::uint8_t last = byte_at(text, text.size() - 1);
    // A lone '=' or valid symbol here falls through to the length and padding checks instead.
    if (last != PAD && TABLE[last] == INVALID) return invalid_symbol(last, text.size() - 1);
  }
  // Every quad but the last cannot hold padding.
  std::size_t full_quads_end = text.size() - remainder;
  // With a length that is a multiple of four, the last quad is held back for the padding-aware
  // path; text shorter than four leaves the plain loop nothing.
  if (remainder == 0) full_quads_end = full_quads_end >= 4 ? full_quads_end - 4 : 0;

  for (std::size_t start = 0; start < full_quads_end; start += 4) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::uint8_t b = byte_at(text, start + i);
      if (TABLE[b] == INVALID) return invalid_symbol(b, start + i);
      bits = (bits << 6) | TABLE[b];
    }
    // Each full quad gives 24 bits, written high byte first.
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    out.push_back(static_cast<std::uint8_t>(bits >> 8));
    out.push_back(static_cast<std::uint8_t>(bits));
  }
  return decode_final_quad(text, full_quads_end, out);
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text) {
  std::vector<std::uint8_t> out;
  // Reserved once, so the bytes never move to a new buffer and leave a copy behind.
  out.reserve(text.size() / 4 * 3 + 3);
  if (Status status = decode_into(text, out); !status) {
    // Keys travel through here: what was decoded before the fault is wiped.
    sodium_memzero(out.data(), out.size());
    return std::move(status).take_error();
  }
  return out;
}

}  // namespace nuvra::vpn
