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
