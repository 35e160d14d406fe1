// The X display rig moved to rig/x_server.h (shared by every display test); this name is
// kept for bench/startup.
#pragma once

#include "rig/x_server.h"

namespace nuvra::window_rig {
using namespace nuvra::x_rig;
}  // namespace nuvra::window_rig
