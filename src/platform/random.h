// The system's cryptographic random generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.h"

namespace nuvra::platform {

// Fills all of `out` from the OS generator, or fails with the system's text. On failure
// the bytes already drawn are wiped.
Status fill_random(std::span<std::uint8_t> out);

// For callers that cannot go on without randomness (the bridge key, the engine's
// ephemeral keys): a generator that cannot be read is a fatal fault of the machine, so
// the process ends with a message on stderr.
void fill_random_or_abort(std::span<std::uint8_t> out);

}  // namespace nuvra::platform
