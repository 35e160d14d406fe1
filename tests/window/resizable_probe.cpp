// The window process as nuvra-desktop runs it, but with a window the user may resize.
// X11 window managers refuse to maximise a fixed-size window, so the real program can
// never be maximised here; this probe lets the tests drive the maximise → full-screen
// path of the real backend and hooks through a real window manager.
#include <cstdio>

#include "main/app_context.h"
#include "main/commands.h"
#include "main/window_hooks.h"
#include "webview/application.h"
#include "webview/assets/embedded_assets.h"
#include "webview/page_api.h"

int main() {
  auto context = nuvra::main::build_app_context(nuvra::webview::embedded_assets());
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 1;
  }
  context->window.resizable = true;
  nuvra::webview::Builder builder;
  builder.command_handler(nuvra::main::invoke_handler)
      .setup(nuvra::main::setup_main_window)
      .on_window_event(nuvra::main::window_event_hook)
      .page_api(nuvra::webview::install_page_api);
  auto app = std::move(builder).build(std::move(context).value());
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }
  return (*app)->run();
}
