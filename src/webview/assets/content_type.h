// The Content-Type of an embedded file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace nuvra::webview {

// `request_path` is the decoded request path (not the key that answered it). SVG by name
// first, then the content's signature (a "text/plain" sniff does not count), then the
// extension of the request path; unknown or missing extensions give "text/html".
std::string_view content_type_for(std::string_view request_path,
                                  std::span<const std::uint8_t> content);

}  // namespace nuvra::webview
