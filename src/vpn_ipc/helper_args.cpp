/*
 * Reads the helper's port and token from fixed positions of its argument vector, keeping the
 * defaults for any position that is absent.
 */
#include "vpn_ipc/helper_args.h"

#include "base/text.h"

namespace nuvra::vpn_ipc {

std::uint16_t parse_helper_port(std::string_view text) {
  return parse_unsigned<std::uint16_t>(text).value_or(0);
}

HelperArgs read_helper_args(std::span<const std::string> args) {
  HelperArgs read;
  if (args.size() > 2) read.port = parse_helper_port(args[2]);
  if (args.size() > 3) read.token = args[3];
  return read;
}

}  // namespace nuvra::vpn_ipc
