// URL parsing with the URL Standard's (WHATWG) semantics, the same parser browsers use,
// so that the page and the host agree on what a URL means: scheme and domain names
// lower-cased, IPv4 hosts in any numeric form normalised to dotted decimal, IPv6 hosts
// compressed, non-ASCII domains converted to Punycode (ICU UTS #46), and components
// percent-encoded as the standard says.
//
// Pure and thread-safe. Input is UTF-8; bytes that are not valid UTF-8 are percent-encoded
// where the standard would encode their code point, and make a domain fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ip_address.h"

namespace nuvra::url {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  // The serialized host: a domain, dotted IPv4, "[...]" IPv6, an opaque host, or "" (an
  // empty host of a non-special or file URL). Absent for URLs such as "mailto:x".
  std::optional<std::string> host;
  // The host's address when it is an IPv4 or IPv6 address, so no reader parses it again.
  std::optional<IpAddress> host_address;
  std::optional<std::uint16_t> port;  // absent also when it equals the scheme's default
  bool opaque_path = false;           // then path holds exactly one entry
  std::vector<std::string> path;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  bool is_special() const;
  // The port of the special schemes when none is written (http 80, https 443, ...).
  std::optional<std::uint16_t> default_port() const;
  // The explicit port, else the scheme's default, else nothing.
  std::optional<std::uint16_t> effective_port() const;

  std::string href() const;
  std::string pathname() const;
  std::string search() const;  // "" or "?query"
  std::string hash() const;    // "" or "#fragment"
};

// Parses `input` as an absolute URL, or relative to `base` when given. Nothing on
// failure (the standard's "failure"; validation errors that are not failures are ignored).
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace nuvra::url
