/*
 * Checks the size first, so an empty or one-element command line never reads args[1].
 */
#include "main/process_mode.h"

namespace nuvra::main {

ProcessMode process_mode(std::span<const std::string> args) {
  return args.size() >= 2 && args[1] == VPN_HELPER_OPTION ? ProcessMode::vpn_helper
                                                          : ProcessMode::window;
}

}  // namespace nuvra::main
