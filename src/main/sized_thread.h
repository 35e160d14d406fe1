// A short-lived thread with a stack of a given size, for work that needs more stack than
// the platform's default gives.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/result.h"

namespace nuvra::main {

// Runs `work` on a new thread named `name` (at most 15 bytes) with `stack_bytes` of
// stack, and waits for it to end. Fails with the system's text when the thread cannot
// be created.
Status run_on_sized_thread(const std::string& name, std::size_t stack_bytes,
                           std::function<void()> work);

}  // namespace nuvra::main
