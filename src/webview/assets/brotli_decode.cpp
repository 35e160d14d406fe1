/*
 * Decompresses one whole Brotli stream by handing the decoder all input at once and growing the
 * output in fixed chunks until it reports success or failure. The decoder state is owned by a
 * unique_ptr, so every return path destroys it.
 */
#include "webview/assets/brotli_decode.h"

#include <brotli/decode.h>

#include <memory>

namespace nuvra::webview {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Output grows by this much per round: a 70000-byte result takes two rounds, the first ending in
// NEEDS_MORE_OUTPUT.
constexpr std::size_t OUTPUT_CHUNK_BYTES = std::size_t{64} * 1024;

}  // namespace

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return Error{"brotli: out of memory"};

  std::vector<std::uint8_t> out;
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  for (;;) {
    const std::size_t written = out.size();
    out.resize(written + OUTPUT_CHUNK_BYTES);
    std::size_t available_out = OUTPUT_CHUNK_BYTES;
    std::uint8_t* next_out = out.data() + written;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Trims the unused tail of the chunk so out holds only decoded bytes, whichever way the switch
    // returns.
    out.resize(written + OUTPUT_CHUNK_BYTES - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Success with input left over means bytes follow the stream's end.
        if (available_in != 0) return Error{"brotli: data after the end of the stream"};
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // All input was given up front, so a request for more means the stream was cut short.
        return Error{"brotli: truncated stream"};
      case BROTLI_DECODER_RESULT_ERROR:
        return Error{std::string("brotli: ") +
                     BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get()))};
    }
  }
}

}  // namespace nuvra::webview
