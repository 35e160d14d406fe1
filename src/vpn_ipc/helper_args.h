// The helper's command line: `--vpn-helper <port> <token>`.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nuvra::vpn_ipc {

struct HelperArgs {
  std::uint16_t port = 0;  // 0: missing or unreadable
  std::string token;       // as given, not trimmed; empty when missing
};

// Decimal with an optional leading "+", 1 to 65535; anything else is 0.
std::uint16_t parse_helper_port(std::string_view text);

// `args` is the whole argument vector: the program, "--vpn-helper", the port, the token;
// further arguments are ignored.
HelperArgs read_helper_args(std::span<const std::string> args);

}  // namespace nuvra::vpn_ipc
