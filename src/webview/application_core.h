// The platform-free half of the application: checks the context before anything is
// created and dispatches the loop's milestones and window events to the parts. Each
// backend owns one and calls it from its event-loop thread.
#pragma once

#include "base/result.h"
#include "webview/application.h"

namespace nuvra::webview {

// Empty on success; otherwise why the context cannot build an application.
Status check_context(const ApplicationContext& context);

class ApplicationCore {
 public:
  ApplicationCore(ApplicationParts parts, ApplicationContext context)
      : parts_(std::move(parts)), context_(std::move(context)) {}

  const ApplicationContext& context() const { return context_; }
  const ApplicationParts& parts() const { return parts_; }

  // Starts the updater component, then runs the setup hook; later calls do nothing.
  void loop_ready(AppHandle& app);
  // Forwards the event to the window-event hook, but only once the loop is ready, so the
  // setup hook always sees the window before the hook does.
  void window_event(AppHandle& app, Window& window, const WindowEvent& event);

 private:
  ApplicationParts parts_;
  ApplicationContext context_;
  bool ready_ = false;
};

// Implemented by the platform backend.
Result<std::unique_ptr<Application>> build_platform_application(ApplicationParts parts,
                                                                ApplicationContext context);

}  // namespace nuvra::webview
