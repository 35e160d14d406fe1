// Standard Base64 (RFC 4648 alphabet, "=" padding) decoded strictly: padding must be
// canonical and the last symbol must carry no unused bits. Failures describe the fault:
// "Invalid symbol {byte}, offset {offset}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {offset}.", "Invalid padding". Bytes decoded before
// a fault are wiped.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace nuvra::vpn {

Result<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

}  // namespace nuvra::vpn
