// The content-security policy of every page of the window.
#pragma once

#include <string>
#include <string_view>

namespace nuvra::webview {

// The one inline script of every route shell, and its hash source (checked against
// OpenSSL by the tests).
inline constexpr std::string_view START_SCRIPT = "globalThis.__EXPO_ROUTER_HYDRATE__=true;";
inline constexpr std::string_view START_SCRIPT_HASH_SOURCE =
    "'sha256-67fhrP0+BkBqmgGGXTtgiVO/9EQs3QruYNU/7fnRkI8='";

// The policy text for a service whose API and web site live on the given hosts.
std::string make_page_csp(std::string_view api_host, std::string_view site_host);

// The policy of this build (hosts from the build settings), built on first use.
std::string_view page_csp();

}  // namespace nuvra::webview
