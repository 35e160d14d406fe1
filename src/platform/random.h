// The system's cryptographic random generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace nuvra::platform {

// Fills `out` from the OS generator. Never fails short: a generator that cannot be read
// is a fatal fault of the machine, so the process ends with a message on stderr.
void fill_random(std::span<std::uint8_t> out);

}  // namespace nuvra::platform
