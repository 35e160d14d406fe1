// The single-instance guard of the window process.
#pragma once

#include "instance/guard.h"

namespace nuvra::instance {

// Call once at start-up, on the start-up thread, before the web view is touched (never in
// the VPN helper). `proceed`: this process is the first instance and holds the lock for
// the rest of its life (or no lock could be made, and it runs unguarded). `exit`: return
// from main with status 0 without building anything. May block for up to about 10 s.
GuardOutcome ensure_single_instance();

}  // namespace nuvra::instance
