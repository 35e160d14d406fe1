#include "update/stop_vpn.h"

namespace nuvra::update {

void stop_vpn_before_exit() {
  // SEAM: the window process has no helper link yet (vpn_prepare is not built), so no
  // helper can be running. Once the link exists this calls its shutdown_helper().
}

}  // namespace nuvra::update
