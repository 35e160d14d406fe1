// Text decoding of response bodies as browsers do it: labels resolved through the
// Encoding Standard's table (so "latin1" and "iso-8859-1" both mean windows-1252), a
// byte-order mark overriding the label, malformed bytes as U+FFFD. The decoders themselves
// are the encoding module's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuvra::net {

// The standard's "get an encoding": the encoding's name for a label (ASCII white space
// around it and ASCII case ignored), or nothing for an unknown label.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// The standard's "decode": a UTF-8, UTF-16LE or UTF-16BE byte-order mark picks that
// encoding and is removed; otherwise `fallback_encoding` (a name from the table) decodes.
// Always returns valid UTF-8. Takes the bytes by value so that a well-formed UTF-8 body,
// the usual case, comes back in its own buffer instead of a copy.
std::string decode_text(std::string bytes, std::string_view fallback_encoding);

}  // namespace nuvra::net
