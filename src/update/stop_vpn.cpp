/*
 * Forwards the pre-installer stop to the VPN helper link's shutdown.
 */
#include "update/stop_vpn.h"

#include "vpn_ipc/helper_link.h"

namespace nuvra::update {

void stop_vpn_before_exit() { vpn_ipc::shutdown_helper(); }

}  // namespace nuvra::update
