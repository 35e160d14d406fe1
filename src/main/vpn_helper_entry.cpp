/*
 * Reports on stderr that this build has no VPN helper and exits with status 2.
 */
#include "main/vpn_helper_entry.h"

#include <cstdio>

namespace nuvra::app {

int run_vpn_helper(std::span<const std::string>) {
  std::fputs("nuvra-desktop: this build has no VPN helper; --vpn-helper is not available\n",
             stderr);
  return 2;
}

}  // namespace nuvra::app
