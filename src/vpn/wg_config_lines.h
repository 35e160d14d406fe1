// The line syntax of WireGuard configuration text, read one way for the tunnel's
// configuration reader and the host's insertion of the device key: lines, comments,
// section headers and "key = value" entries.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace nuvra::vpn {

enum class WgSection { none, interface, peer };

enum class WgLineKind { other, header, entry };

struct WgConfigLine {
  std::string_view text;  // as written, without its "\n" and a "\r" just before it
  WgLineKind kind = WgLineKind::other;
  // The section the line is in; for a header, the one it selects ([Interface] and [Peer]
  // in any ASCII case; any other header selects none).
  WgSection section = WgSection::none;
  std::string key;         // an entry's key, trimmed and ASCII lower-cased
  std::string_view value;  // an entry's value, trimmed; it may hold "=" itself
};

// Visits each line of `text` in order; the last line needs no "\n". Everything from a
// "#" on is a comment; a line whose remainder, trimmed, starts with "[" is a header; any
// other with "=" is an entry; blank lines and the rest are `other`. Stops at the first
// error `visit` returns and returns it.
Status read_wg_config_lines(std::string_view text,
                            const std::function<Status(const WgConfigLine&)>& visit);

}  // namespace nuvra::vpn
