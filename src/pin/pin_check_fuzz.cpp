// Any bytes given as a certificate: the walk must stay inside the buffer and never match
// a pin that no SHA-256 digest can equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pin/der_reader.h"
#include "pin/pin_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const nuvra::pin::Bytes bytes(data, size);
  if (const auto element = nuvra::pin::der_read_tlv(bytes)) {
    const bool consistent = element->element.data() == data &&
                            element->element.size() + element->rest.size() == size &&
                            element->value.data() + element->value.size() == element->rest.data();
    if (!consistent) std::abort();
  }
  // "!" is outside the Base64 alphabet, so no digest can equal this pin.
  if (nuvra::pin::spki_pin_matches(bytes, "!AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")) {
    std::abort();
  }
  return 0;
}
