// The web-view application: a builder that collects the parts, an application that owns
// the one window and its web view, and the loop that runs it.
//
// Order of a run: build() creates the configured window (hidden when so configured), its
// web view, runs the page-API installer and starts loading the first page; run() starts
// the event loop and, once it is ready, starts the updater component and calls the setup
// hook once; from then on every window event reaches the window-event hook. Closing the
// last window ends the loop and run() returns 0.
#pragma once

#include <functional>
#include <memory>

#include "base/result.h"
#include "webview/command.h"
#include "webview/context.h"
#include "webview/page_host.h"
#include "webview/window.h"

namespace nuvra::webview {

// A part of the application that the builder plugs in; it lives as long as the
// application.
class Component {
 public:
  virtual ~Component() = default;
  // Runs once on the event-loop thread when the loop is ready, before the setup hook.
  virtual void start(AppHandle& app, const ApplicationContext& context) = 0;
};

using SetupHook = std::function<void(AppHandle& app)>;
using WindowEventHook =
    std::function<void(AppHandle& app, Window& window, const WindowEvent& event)>;
// Installs the page script API into one web view; a failure stops the build.
using PageApiInstaller = std::function<Status(PageHost& page, const CommandHandler& commands,
                                              const ApplicationContext& context)>;

// What the builder has collected; handed whole to the backend.
struct ApplicationParts {
  std::shared_ptr<Component> updater;
  CommandHandler command_handler;
  SetupHook setup;
  WindowEventHook window_event;
  PageApiInstaller page_api;
};

class Application {
 public:
  virtual ~Application() = default;
  // Runs the event loop on the calling thread until the window closes; returns the
  // process's exit status.
  virtual int run() = 0;
};

class Builder {
 public:
  Builder& updater(std::shared_ptr<Component> component);
  Builder& command_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHook hook);
  Builder& page_api(PageApiInstaller installer);

  const ApplicationParts& parts() const { return parts_; }

  // Creates the windowing system connection, the window and its web view. Fails with a
  // description when there is no display or the context is unusable. Call on the thread
  // that will run the loop.
  Result<std::unique_ptr<Application>> build(ApplicationContext context) &&;

 private:
  ApplicationParts parts_;
};

}  // namespace nuvra::webview
