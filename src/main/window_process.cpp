/*
 * Assembles and runs the window process. The builder wires in the updater component, the command
 * handler, the setup and window-event hooks, and the page API. run_window_process hands the start
 * arguments to the updater component, builds the application context on a thread with its own
 * stack size, builds the application from it and runs the event loop. Each start-up failure prints
 * one line to stderr and returns status 1.
 */
#include "main/window_process.h"

#include <cstdio>
#include <optional>

#include "main/app_context.h"
#include "main/commands.h"
#include "main/process_updater_component.h"
#include "main/sized_thread.h"
#include "main/window_hooks.h"
#include "webview/application.h"
#include "webview/page_api.h"

namespace nuvra::main {
namespace {

// The one status shared by every start-up failure.
constexpr int FATAL_EXIT_STATUS = 1;

int fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return FATAL_EXIT_STATUS;
}

}  // namespace

webview::Builder window_process_builder() {
  webview::Builder builder;
  builder.updater(process_updater_component())
      .command_handler(invoke_handler)
      .setup(setup_main_window)
      .on_window_event(window_event_hook)
      .page_api(webview::install_page_api);
  return builder;
}

int run_window_process(const webview::AssetProvider& assets,
                       std::vector<std::string> start_arguments) {
  // The start arguments go to the updater component before the builder is made.
  process_updater_component()->set_start_arguments(std::move(start_arguments));
  webview::Builder builder = window_process_builder();

  // Filled inside the thread's lambda; it is dereferenced only after run_on_sized_thread reports
  // success.
  std::optional<Result<webview::ApplicationContext>> context;
  Status spawned = run_on_sized_thread("app-context", CONTEXT_THREAD_STACK_BYTES,
                                       [&] { context.emplace(build_app_context(assets)); });
  // The text's 8MiB matches CONTEXT_THREAD_STACK_BYTES.
  if (!spawned) return fatal("unable to create thread with 8MiB stack: " + spawned.error());
  if (!context->ok()) return fatal("erro ao montar a configuração: " + context->error());

  // Both the builder and the context's value are moved out here, so neither is used afterwards.
  auto app = std::move(builder).build(std::move(*context).value());
  if (!app) return fatal("erro ao iniciar o NUVRA desktop: " + app.error());
  // The event loop's return value becomes the process's exit status.
  return (*app)->run();
}

}  // namespace nuvra::main
