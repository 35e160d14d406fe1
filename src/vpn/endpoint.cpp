/*
 * Resolves a peer endpoint text to one socket address. resolve_endpoint first tries parse_literal,
 * which takes only a strict dotted IPv4 or a bracketed IPv6 followed by a decimal port and needs
 * no lookup. Anything else is split at its last colon, the port parsed, and the host handed to the
 * platform resolver, whose first IPv4 result is preferred.
 */
#include "vpn/endpoint.h"

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/name_lookup.h"

namespace nuvra::vpn {
namespace {

std::optional<std::uint16_t> literal_port(std::string_view text) {
  // Digits only, so "+443" is no literal port; parse_unsigned then refuses values above 65535.
  if (!is_ascii_digits(text)) return std::nullopt;
  return parse_unsigned<std::uint16_t>(text);
}

std::optional<SocketAddress> parse_literal(std::string_view endpoint) {
  if (endpoint.starts_with('[')) {
    // Searching for "]:" means a bracketed address without a port is no literal.
    const std::size_t close = endpoint.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    const auto v6 = parse_ipv6(endpoint.substr(1, close - 1));
    const auto port = literal_port(endpoint.substr(close + 2));
    if (!v6 || !port) return std::nullopt;
    return SocketAddress{*v6, *port};
  }
  // Splits at the first colon; unbracketed IPv6 text fails the IPv4 parse here and goes on to the
  // lookup path.
  const std::size_t colon = endpoint.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto v4 = parse_strict_ipv4(endpoint.substr(0, colon));
  const auto port = literal_port(endpoint.substr(colon + 1));
  if (!v4 || !port) return std::nullopt;
  return SocketAddress{*v4, *port};
}

}  // namespace

Result<SocketAddress> resolve_endpoint(std::string_view endpoint) {
  if (auto literal = parse_literal(endpoint)) return *literal;
  const std::string quoted = "endpoint '" + std::string(endpoint) + "'";
  // The last colon, so the host keeps any colons it has and only the trailing part is read as the
  // port.
  const std::size_t colon = endpoint.rfind(':');
  if (colon == std::string_view::npos) {
    return Error{quoted + " não resolveu: invalid socket address"};
  }
  const auto port = parse_unsigned<std::uint16_t>(endpoint.substr(colon + 1));
  if (!port) return Error{quoted + " não resolveu: invalid port value"};
  const std::string host(endpoint.substr(0, colon));
  // A NUL inside the host is refused here rather than handed to the resolver.
  if (host.find('\0') != std::string::npos) {
    return Error{quoted + " não resolveu: invalid socket address"};
  }
  auto addresses = platform::look_up_host(host);
  if (!addresses) return Error{quoted + " não resolveu: " + addresses.error()};
  for (const IpAddress& address : *addresses) {
    if (address.is_v4()) return SocketAddress{address, *port};
  }
  // Reached only when no result is IPv4: an empty list is an error, otherwise the first address is
  // used.
  if (addresses->empty()) return Error{quoted + " sem endereço"};
  return SocketAddress{addresses->front(), *port};
}

}  // namespace nuvra::vpn
