// The single-instance guard of the window process: the per-user lock, and the hand-over
// (hand_over.h) when another instance holds it.
#pragma once

#include <string_view>

#include "instance/hand_over.h"

namespace nuvra::instance {

inline constexpr std::string_view INSTANCE_LOCK_NAME = "one.nuvratv.desktop.instancia";

// Call once at start-up, on the start-up thread, before the web view is touched (never in
// the VPN helper). `proceed`: this process is the first instance and holds the lock for
// the rest of its life (or no lock could be made, and it runs unguarded). `exit`: return
// from main with status 0 without building anything. May block for up to about 10 s.
GuardOutcome ensure_single_instance();

}  // namespace nuvra::instance
