// One function per decoder of the standard, each over a whole input with its end. Where
// the standard "restores" bytes to the input after a failed sequence, these step back
// over bytes they have already read, so the bytes are read again in the next state.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nuvra::encoding {

inline bool in_range(std::uint8_t byte, std::uint8_t low, std::uint8_t high) {
  return byte >= low && byte <= high;
}

std::string decode_single_byte(std::string_view bytes, std::span<const char16_t> index);
std::string decode_x_user_defined(std::string_view bytes);
std::string decode_gb18030(std::string_view bytes);
std::string decode_big5(std::string_view bytes);
std::string decode_euc_jp(std::string_view bytes);
std::string decode_iso_2022_jp(std::string_view bytes);
std::string decode_shift_jis(std::string_view bytes);
std::string decode_euc_kr(std::string_view bytes);
std::string decode_utf_16(std::string_view bytes, bool big_endian);

}  // namespace nuvra::encoding
