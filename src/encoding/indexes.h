// The standard's indexes as arrays generated from data/ (see gen_tables.py). Multi-byte
// indexes hold 0 where a pointer has no code point; single-byte ones hold U+FFFD.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace nuvra::encoding {

struct Gb18030Range {
  std::uint32_t pointer;
  char32_t code_point;
};

std::span<const char16_t> jis0208_index();
std::span<const char16_t> jis0212_index();
std::span<const char16_t> euc_kr_index();
std::span<const char16_t> gb18030_index();
std::span<const char32_t> big5_index();
std::span<const Gb18030Range> gb18030_ranges();

// The 128 code points of bytes 0x80 to 0xFF of the single-byte encoding of that name, or
// an empty span when the standard has no such index.
std::span<const char16_t> single_byte_index(std::string_view name);

}  // namespace nuvra::encoding
