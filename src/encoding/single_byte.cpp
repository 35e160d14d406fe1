#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "encoding/decoders.h"
#include "encoding/utf8_writer.h"

namespace nuvra::encoding {
namespace {

// The UTF-8 of every byte, made once per call, so the loop below copies without branching
// on what a byte is.
struct PreparedUtf8 {
  char bytes[4] = {};
  std::uint8_t length = 0;
};
using ByteTable = std::array<PreparedUtf8, 256>;

ByteTable prepare(auto high_code_point_of) {
  ByteTable table;
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    std::string bytes;
    Utf8Writer writer(bytes, 4);
    writer.put(byte < 0x80 ? char32_t(byte) : high_code_point_of(byte - 0x80));
    bytes = std::move(writer).finish();
    bytes.copy(table[byte].bytes, bytes.size());
    table[byte].length = static_cast<std::uint8_t>(bytes.size());
  }
  return table;
}

// Written through a local pointer, not a writer object: a position stored to memory after
// every character is what would bound the speed here.
std::string decode_with_table(std::string_view input, const ByteTable& table) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
  const std::size_t size = input.size();
  // A high byte takes at most three bytes of UTF-8; the bound is cut to size at the end.
  std::size_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    high += static_cast<std::size_t>(std::popcount(word & HIGH_BITS));
  }
  for (; i < size; ++i) high += bytes[i] >> 7;
  std::string out(size + 2 * high + sizeof(PreparedUtf8::bytes), '\0');
  char* cursor = out.data();
  auto put = [&](std::uint8_t byte) {
    std::memcpy(cursor, table[byte].bytes, sizeof(PreparedUtf8::bytes));
    cursor += table[byte].length;
  };
  for (i = 0; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if ((word & HIGH_BITS) == 0) {
      std::memcpy(cursor, &word, sizeof word);
      cursor += sizeof word;
      continue;
    }
    for (std::size_t k = 0; k < 8; ++k) put(bytes[i + k]);
  }
  for (; i < size; ++i) put(bytes[i]);
  out.resize(static_cast<std::size_t>(cursor - out.data()));
  return out;
}

}  // namespace

std::string decode_single_byte(std::string_view bytes, std::span<const char16_t> index) {
  return decode_with_table(bytes, prepare([&](std::size_t i) { return char32_t{index[i]}; }));
}

std::string decode_x_user_defined(std::string_view bytes) {
  return decode_with_table(bytes, prepare([](std::size_t i) { return char32_t(0xF780 + i); }));
}

}  // namespace nuvra::encoding
