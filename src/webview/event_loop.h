// The event-loop thread: the thread that runs the application and owns every window.
#pragma once

#include <functional>

namespace nuvra::webview {

// Runs `task` once on the event-loop thread, after the work already queued there. Safe
// from any thread, also before the loop runs (the task then waits for it). Tasks still
// queued when the loop ends are dropped without running.
void post_to_event_loop(std::function<void()> task);

}  // namespace nuvra::webview
