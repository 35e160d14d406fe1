// Which encoding a response body's charset label names, as browsers resolve it: through the
// Encoding Standard's label table (so "latin1" and "iso-8859-1" both mean windows-1252).
// Decoding itself, with the byte-order mark overriding the label, is the encoding module's.
#pragma once

#include <optional>
#include <string_view>

#include "encoding/encoding.h"

namespace nuvra::net {

// The standard's "get an encoding": the encoding a label names (ASCII white space around
// it and ASCII case ignored), or nothing for an unknown label.
std::optional<encoding::Encoding> encoding_for_label(std::string_view label);

}  // namespace nuvra::net
