#include <array>
#include <cstdint>

#include "encoding/decoders.h"
#include "encoding/utf8_writer.h"

namespace nuvra::encoding {
namespace {

// Every high byte's UTF-8 made once per call, so the loop only copies.
std::array<PreparedUtf8, 128> prepare(auto code_point_of) {
  std::array<PreparedUtf8, 128> table;
  for (std::size_t i = 0; i < table.size(); ++i) {
    Utf8Writer writer(4);
    writer.put(code_point_of(i));
    const std::string bytes = std::move(writer).finish();
    bytes.copy(table[i].bytes, bytes.size());
    table[i].length = static_cast<std::uint8_t>(bytes.size());
  }
  return table;
}

std::string decode_with_table(std::string_view input, const std::array<PreparedUtf8, 128>& table) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
  const std::size_t size = input.size();
  Utf8Writer out(size * 2);
  std::size_t i = 0;
  while (i < size) {
    if (bytes[i] < 0x80) {
      const std::size_t run = ascii_run_length(bytes + i, size - i);
      out.put_ascii_run(bytes + i, run);
      i += run;
      continue;
    }
    out.make_room();
    out.put_prepared(table[bytes[i] - 0x80]);
    ++i;
  }
  return std::move(out).finish();
}

}  // namespace

std::string decode_single_byte(std::string_view bytes, std::span<const char16_t> index) {
  return decode_with_table(bytes, prepare([&](std::size_t i) { return char32_t{index[i]}; }));
}

std::string decode_x_user_defined(std::string_view bytes) {
  return decode_with_table(bytes, prepare([](std::size_t i) { return char32_t(0xF780 + i); }));
}

}  // namespace nuvra::encoding
