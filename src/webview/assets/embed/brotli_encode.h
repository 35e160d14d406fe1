// Compression of one file into the Brotli stream that gets embedded.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace nuvra::webview::embed {

// One complete Brotli stream at the highest quality (build time is cheap, executable size
// is not), with the default 4 MiB window so any decoder can read it.
Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> data);

}  // namespace nuvra::webview::embed
