// The application's own origin: the custom URI scheme that serves the embedded interface.
// Every page of the window, and every asset it loads, comes from here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuvra::webview {

inline constexpr std::string_view APP_SCHEME = "nuvra";
inline constexpr std::string_view APP_ORIGIN = "nuvra://app";

// The address of `page` (a path inside the embedded assets, with or without a leading "/").
// A folder's "index.html" is addressed as the folder itself, as a web server would: the
// interface's router reads the address's path as its route, and "/index.html" is none.
std::string app_page_url(std::string_view page);

// The path of a request to the application's origin, still percent-encoded, without query
// or fragment ("/" when empty); nothing when `uri` belongs to another origin.
std::optional<std::string> app_request_path(std::string_view uri);

}  // namespace nuvra::webview
