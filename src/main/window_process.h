// The window process from the single-instance check to the end of the event loop.
#pragma once

#include "webview/application.h"
#include "webview/assets/asset_server.h"

namespace nuvra::app {

inline constexpr std::size_t CONTEXT_THREAD_STACK_BYTES = 8 * 1024 * 1024;

// The builder with the window process's parts: the command handler, the two window
// hooks and the page script API.
webview::Builder window_process_builder();

// Builds the application over the embedded interface `assets` and runs it; returns the
// process's exit status (0 after the user closed the window). Fatal start-up errors are
// written to stderr and give a non-zero status.
int run_window_process(const webview::AssetProvider& assets);

}  // namespace nuvra::app
