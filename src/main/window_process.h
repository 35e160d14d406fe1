// The window process from the single-instance check to the end of the event loop.
#pragma once

#include <string>
#include <vector>

#include "webview/application.h"
#include "webview/assets/asset_server.h"

namespace nuvra::main {

inline constexpr std::size_t CONTEXT_THREAD_STACK_BYTES = 8 * 1024 * 1024;

// The builder with the window process's parts: the updater component, the command
// handler, the two window hooks and the page script API.
webview::Builder window_process_builder();

// Builds the application over the embedded interface `assets` and runs it; returns the
// process's exit status (0 after the user closed the window). Fatal start-up errors are
// written to stderr and give a non-zero status. `start_arguments` (without the program
// itself) are read only by an update, which hands them to the restarted program.
int run_window_process(const webview::AssetProvider& assets,
                       std::vector<std::string> start_arguments);

}  // namespace nuvra::main
