// The updater's only action before the installer starts.
#pragma once

namespace nuvra::update {

// Stops the VPN helper: the tunnel goes down and the helper link closes. Never fails.
void stop_vpn_before_exit();

}  // namespace nuvra::update
