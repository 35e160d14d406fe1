/*
 * Compresses a buffer into one complete Brotli stream in a single call, sized to the library's
 * worst-case bound and then trimmed.
 */
#include "webview/assets/embed/brotli_encode.h"

#include <brotli/encode.h>

namespace nuvra::webview::embed {

Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> data) {
  std::size_t encoded_size = BrotliEncoderMaxCompressedSize(data.size());
  // The bound function returns 0 when the worst case does not fit in size_t.
  if (encoded_size == 0) return Error{"brotli: input too large"};
  std::vector<std::uint8_t> encoded(encoded_size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             data.size(), data.data(), &encoded_size, encoded.data())) {
    return Error{"brotli: compression failed"};
  }
  encoded.resize(encoded_size);
  return encoded;
}

}  // namespace nuvra::webview::embed
