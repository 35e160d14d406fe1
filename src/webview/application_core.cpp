/*
 * Checks the context before any backend work and runs the platform-free dispatch. loop_ready
 * starts the updater and then the setup hook, once only. window_event forwards to the hook only
 * after that. The Builder setters fill parts_, and build, callable only on an rvalue builder,
 * moves those parts into the backend.
 */
#include "webview/application_core.h"

#include <cmath>

namespace nuvra::webview {

Status check_context(const ApplicationContext& context) {
  const WindowSettings& window = context.window;
  if (context.assets == nullptr) return Error{"no embedded assets to serve the window's page"};
  if (window.label.empty()) return Error{"the window has no label"};
  if (window.page.empty()) return Error{"the window has no page"};
  const LogicalSize size = window.inner_size;
  // isfinite is needed because NaN < 1 is false, so a NaN size would pass the lower-bound test
  // alone.
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 1 ||
      size.height < 1) {
    return Error{"the window's inner size must be at least 1x1 logical pixels"};
  }
  return Ok{};
}

void ApplicationCore::loop_ready(AppHandle& app) {
  if (ready_) return;
  // ready_ is set before the parts run, so a nested loop_ready call from the updater or the setup
  // hook returns at once.
  ready_ = true;
  if (parts_.updater) parts_.updater->start(app, context_);
  if (parts_.setup) parts_.setup(app);
}

void ApplicationCore::window_event(AppHandle& app, Window& window, const WindowEvent& event) {
  // Events that arrive before loop_ready are dropped, not queued.
  if (ready_ && parts_.window_event) parts_.window_event(app, window, event);
}

Builder& Builder::updater(std::shared_ptr<Component> component) {
  parts_.updater = std::move(component);
  return *this;
}

Builder& Builder::command_handler(CommandHandler handler) {
  parts_.command_handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  parts_.setup = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHook hook) {
  parts_.window_event = std::move(hook);
  return *this;
}

Builder& Builder::page_api(PageApiInstaller installer) {
  parts_.page_api = std::move(installer);
  return *this;
}

// The && means the call needs std::move(builder).build(...), since parts_ is moved out of the
// builder.
Result<std::unique_ptr<Application>> Builder::build(ApplicationContext context) && {
  NUVRA_RETURN_IF_ERROR(check_context(context));
  return build_platform_application(std::move(parts_), std::move(context));
}

}  // namespace nuvra::webview
