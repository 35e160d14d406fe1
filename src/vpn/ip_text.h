// IP address texts in their canonical form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuvra::vpn {

// An IPv4 address in strict dotted decimal or an IPv6 address in any standard text form
// (no zone, no brackets), written back canonically: dotted decimal, or RFC 5952 for IPv6
// with IPv4-mapped addresses as "::ffff:a.b.c.d". Nothing when `text` is neither.
std::optional<std::string> canonical_ip_text(std::string_view text);

}  // namespace nuvra::vpn
