// Content-security-policy hash sources.
#pragma once

#include <string>
#include <string_view>

namespace nuvra::webview::embed {

// "'sha256-<standard Base64 with padding of SHA-256(text)>'", quotes included.
std::string sha256_hash_source(std::string_view text);

}  // namespace nuvra::webview::embed
