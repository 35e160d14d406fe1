// One page's policy: the base policy with that page's inline-script hashes added.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "webview/assets/asset_server.h"

namespace nuvra::webview {

// Splits `base_csp` at ";" into directives (name, then sources split at spaces), adds the
// script-kind hash sources to script-src (creating it when missing; sources it already
// lists are not repeated), leaves every other directive alone, and writes the directives
// back in their order, each as space-separated words, joined by "; ".
std::string page_policy(std::string_view base_csp, std::span<const CspHashSource> hashes);

}  // namespace nuvra::webview
