// Decompression of one embedded Brotli stream.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace nuvra::webview {

// The bytes of one complete Brotli stream. Fails on a damaged or truncated stream and on
// bytes after its end.
Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

}  // namespace nuvra::webview
