// Media type of content by its leading bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace nuvra::webview {

// The media type whose signature the content starts with (images, fonts, audio, video,
// archives, documents, executables, and HTML, XML and shell-script text; a Unicode byte
// order mark sniffs as "text/plain"); empty when nothing matches.
std::string_view sniff_file_signature(std::span<const std::uint8_t> content);

}  // namespace nuvra::webview
