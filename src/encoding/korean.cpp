// EUC-KR (the Unified Hangul Code extension of it, as browsers decode every Korean label).
#include <cstdint>

#include "encoding/decoders.h"
#include "encoding/indexes.h"
#include "encoding/sequence_decoder.h"

namespace nuvra::encoding {
namespace {

class EucKrRules : public PairLeadRule {
 public:
  SequenceStep next(std::uint8_t byte, Utf8Writer& out) {
    if (!in_range(byte, 0x41, 0xFE)) return sequence_failed(byte);
    const char16_t code_point = index_[(lead_ - 0x81) * 190 + (byte - 0x41)];
    if (code_point == 0) return sequence_failed(byte);
    out.put(code_point);
    return sequence_written();
  }

 private:
  std::span<const char16_t> index_ = euc_kr_index();
};

}  // namespace

std::string decode_euc_kr(std::string_view bytes) { return decode_sequences(bytes, EucKrRules{}); }

}  // namespace nuvra::encoding
