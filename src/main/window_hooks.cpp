/*
 * Wires the main window's behaviour. At setup, it fits the window to its monitor, centres it, sets
 * the zoom from the resulting inner size, then shows and focuses it. On resize events, a maximised
 * window is swapped for full screen, and otherwise the zoom follows the new size. Every window
 * operation's result is discarded, so one refused change never stops the later steps.
 */
#include "main/window_hooks.h"

#include "main/app_context.h"
#include "main/window_fit.h"
#include "update/cleanup.h"

namespace nuvra::main {

void setup_main_window(webview::AppHandle& app) {
  if (webview::Window* window = app.get_window(MAIN_WINDOW_LABEL)) {
    auto monitor = window->current_monitor();
    auto outer = window->outer_size();
    auto inner = window->inner_size();
    // The monitor read can succeed and still hold no monitor, so all three reads and the monitor's
    // presence are required for the fit.
    if (monitor && outer && inner && monitor->has_value()) {
      (void)window->set_size(fit_window_size(**monitor, *outer, *inner));
      (void)window->center();
    }

    // The inner size is read again after set_size so the zoom matches the fitted size; if the fit
    // was skipped, this is the current size.
    auto fitted = window->inner_size();
    auto scale = window->scale_factor();
    if (fitted && scale) apply_zoom(*window, fitted->width, fitted->height, *scale);

    (void)window->show();
    (void)window->set_focus();
  }
  // Placed outside the window branch, so clean-up starts even when no "main" window exists.
  update::start_updater_cleanup(std::string(PRODUCT_NAME) + "-");
}

void window_event_hook(webview::AppHandle& app, webview::Window& window,
                       const webview::WindowEvent& event) {
  handle_window_event(app, window, event);
}

void handle_window_event(webview::AppHandle& app, webview::Window& window,
                         const webview::WindowEvent& event) {
  // Only resize events act; a maximised window receiving other events is left alone.
  if (event.kind != webview::WindowEvent::Kind::resized) return;
  auto maximized = window.is_maximized();
  // A failed maximised query counts as not maximised and falls through to the zoom.
  if (maximized && *maximized) {
    (void)window.unmaximize();
    (void)window.set_fullscreen(true);
    return;
  }
  // The window is looked up again by label, and the zoom is applied only if the application still
  // returns it.
  webview::Window* webview_window = app.get_window(window.label());
  auto scale = window.scale_factor();
  if (webview_window != nullptr && scale) {
    apply_zoom(*webview_window, event.size.width, event.size.height, *scale);
  }
}

}  // namespace nuvra::main
