// The certificate pin: the SHA-256 digest of the leaf certificate's SubjectPublicKeyInfo
// element, in standard Base64, must equal one of the pins. The check only narrows what
// chain and host-name validation already accepted.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pin/der_reader.h"

namespace nuvra::pin {

// True when the digest of the certificate's SubjectPublicKeyInfo (tag and length bytes
// included) equals one of the comma-separated pins exactly (no trimming, case matters).
// No certificate, or any malformed step of the walk, gives false. Reads the certificate in
// place; the only allocation is the Base64 text of the digest.
bool spki_pin_matches(std::optional<Bytes> certificate_der, std::string_view pinned_spki_hashes);

// The pins' end date as Unix seconds: the text read left to right as a decimal number;
// any non-digit gives the largest value, so the pins never expire.
std::uint64_t pin_expiry_seconds(std::string_view pin_expiry);

// Whether the pins must be checked at wall-clock time `now`: always before 1970, and
// otherwise while the whole seconds since 1970 are not greater than the end date.
bool pin_check_applies(std::string_view pin_expiry, std::chrono::system_clock::time_point now);

}  // namespace nuvra::pin
