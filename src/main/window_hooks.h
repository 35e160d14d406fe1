// The two window hooks of the application: the setup hook, run once when the event loop
// is ready, and the window-event hook, run for every window event. Both run on the
// event-loop thread and keep no state.
#pragma once

#include "webview/window.h"

namespace nuvra::main {

// Fits, centres and zooms the hidden window "main", then shows and focuses it. Failed
// reads skip the fit or the zoom; failed changes are dropped; it never fails. Last, with
// or without the window, it starts the clean-up of leftover update folders on a thread
// of its own.
void setup_main_window(webview::AppHandle& app);

// The window-event hook given to the application; forwards to handle_window_event.
void window_event_hook(webview::AppHandle& app, webview::Window& window,
                       const webview::WindowEvent& event);

// On a resize: a maximised window is unmaximised and put into full screen (its zoom left
// alone); otherwise the page zoom follows the new inner size.
void handle_window_event(webview::AppHandle& app, webview::Window& window,
                         const webview::WindowEvent& event);

}  // namespace nuvra::main
