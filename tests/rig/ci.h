// Whether the tests run in CI, where a missing prerequisite (root, namespaces, a display,
// a keyring) fails a test instead of skipping it.
#pragma once

#include <cstdlib>
#include <string_view>

namespace nuvra::rig {

// True when the environment variable CI is exactly "true".
inline bool running_in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace nuvra::rig

// Ends a GoogleTest body whose prerequisite is missing: a skip with the reason, or a
// failure under CI=true. `why` may be a chain of << operands.
#define NUVRA_RIG_SKIP_OR_FAIL(why)                   \
  do {                                                \
    if (::nuvra::rig::running_in_ci()) FAIL() << why; \
    GTEST_SKIP() << why;                              \
  } while (false)
