// Standard Base64: the RFC 4648 alphabet with "+" and "/", "=" padding.
//
// The decoder is strict: padding must be canonical and the last symbol must carry no
// unused bits. Its failures describe the fault: "Invalid symbol {byte}, offset {offset}.",
// "Invalid input length: {n}", "Invalid last symbol {byte}, offset {offset}.",
// "Invalid padding". The whole text is checked before a byte is decoded, so a failure
// leaves no decoded bytes anywhere; on success the bytes are written once into a buffer
// sized up front (keys travel through here: the caller wipes them after use).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace nuvra {

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// The same decoder for Base64 that carries text (Minisign files and keys): the bytes as a
// std::string, with the same failures.
Result<std::string> decode_base64_text(std::string_view text);

// Padded with "="; the text is sized up front, so no partial copy of it is left behind.
std::string encode_base64(std::span<const std::uint8_t> bytes);
std::string encode_base64(std::string_view bytes);

}  // namespace nuvra
