// Test driver: the window process with the updater, under a real display. The page calls
// update_install through the real bridge and command handler, and a second time once the
// first download event has arrived. The installer start records its arguments; the exit
// waits until the page has reported what it saw, prints it as JSON and ends the process
// with the status the updater asked for, as the real exit does. Arguments: driver_args.h.
//
// Output: {"events": [what the first call's channel delivered, in order],
//          "second": {"resolved": bool, "value" or "error"},
//          "launches": [launch_record of driver_args.h], "first": present only if the first
//          call was answered}
#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "main/app_context.h"
#include "main/commands.h"
#include "main/window_hooks.h"
#include "update/driver_args.h"
#include "webview/application.h"
#include "webview/assets/embedded_assets.h"
#include "webview/page_api.h"

extern "C" const char* __ubsan_default_options() {
  return "suppressions=" NUVRA_UBSAN_SUPPRESSIONS ":print_stacktrace=1";
}

namespace {

using nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr guint SCENARIO_LIMIT_SECONDS = 90;

constexpr const char* READY_SCRIPT = R"JS(
document.addEventListener("DOMContentLoaded", () =>
  window.webkit.messageHandlers.testReport.postMessage(JSON.stringify({ name: "ready" })));
)JS";

constexpr const char* SCENARIO = R"JS((() => {
  const report = (name, value) => window.webkit.messageHandlers.testReport.postMessage(
      JSON.stringify({ name: name, value: value }));
  const N = globalThis.__NUVRA__;
  const settle = (name) => [
    (value) => report(name, { resolved: true, value: value === undefined ? null : value }),
    (error) => report(name, { resolved: false, error: String(error) })];
  const channel = new N.Channel();
  let secondSent = false;
  channel.onmessage = (message) => {
    report("event", message);
    if (!secondSent && message.stage === "download") {
      secondSent = true;
      N.invoke("update_install", { onProgress: new N.Channel() }).then(...settle("second"));
    }
  };
  N.invoke("update_install", { onProgress: channel }).then(...settle("first"));
})();)JS";

// The store the page's secure commands would use; the scenario never calls them.
class NoCredentials final : public nuvra::platform::CredentialStore {
 public:
  nuvra::Result<std::optional<nuvra::platform::SecretBytes>> read(std::string_view) override {
    return refusal();
  }
  nuvra::Status write(const nuvra::platform::CredentialRecord&) override { return refusal(); }
  nuvra::Result<bool> remove(std::string_view) override { return refusal(); }

 private:
  static nuvra::Error refusal() {
    return nuvra::platform::credential_unreachable("no store in this driver");
  }
};

// What the page reported; written on the event-loop thread, read by the exit.
struct PageReport {
  std::mutex mutex;
  std::condition_variable changed;
  ordered_json seen = {
      {"events", ordered_json::array()}, {"second", nullptr}, {"launches", ordered_json::array()}};
  bool install_seen = false;
};

}  // namespace

int main(int argc, char** argv) {
  auto setup = nuvra::update_test::read_driver_args(argc, argv);
  if (!setup) return 2;
  auto context = nuvra::main::build_app_context(nuvra::webview::embedded_assets());
  if (!context) {
    std::cerr << context.error() << "\n";
    return 1;
  }
  context->updater = setup->settings;

  static PageReport page;
  nuvra::update::UpdateEnvironment& environment = setup->environment;
  environment.io.before_exit = [] {};
  environment.io.start_installer =
      [](const nuvra::platform::InstallerLaunch& launch) -> nuvra::Status {
    const std::lock_guard lock(page.mutex);
    page.seen["launches"].push_back(nuvra::update_test::launch_record(launch));
    return nuvra::Ok{};
  };
  environment.exit_process = [](int status) {
    std::unique_lock lock(page.mutex);
    page.changed.wait_for(lock, 30s,
                          [] { return page.install_seen && !page.seen["second"].is_null(); });
    std::cout << page.seen.dump() << std::flush;
    std::_Exit(status);
  };
  auto updater = std::make_shared<nuvra::update::UpdaterComponent>(std::move(environment));
  updater->set_start_arguments(setup->start_arguments);

  nuvra::main::Runtime runtime(2, 4);
  NoCredentials store;
  std::atomic<bool> busy = false;
  nuvra::main::CommandBodies bodies;
  bodies.update_install = [updater](nuvra::main::ChannelSender send) {
    return updater->update_install_blocking(send);
  };
  const nuvra::webview::CommandHandler commands =
      nuvra::main::make_command_handler({runtime, store, busy, std::move(bodies)});

  nuvra::webview::PageHost* host = nullptr;
  auto report = [&](const std::string& text) {
    ordered_json message = ordered_json::parse(text, nullptr, false);
    if (message.is_string())
      message = ordered_json::parse(message.get<std::string>(), nullptr, false);
    if (!message.is_object()) return;
    const std::string name = message.value("name", "");
    if (name == "ready") {
      host->evaluate_javascript(SCENARIO);
      return;
    }
    const std::lock_guard lock(page.mutex);
    if (name == "event") {
      page.seen["events"].push_back(message["value"]);
      if (message["value"].value("stage", "") == "install") page.install_seen = true;
    } else if (name == "second" || name == "first") {
      page.seen[name] = message["value"];
    }
    page.changed.notify_all();
  };

  nuvra::webview::Builder builder;
  builder.updater(updater)
      .command_handler(commands)
      .setup(nuvra::main::setup_main_window)
      .on_window_event(nuvra::main::window_event_hook)
      .page_api([&](nuvra::webview::PageHost& page_host,
                    const nuvra::webview::CommandHandler& handler,
                    const nuvra::webview::ApplicationContext& app_context) -> nuvra::Status {
        host = &page_host;
        if (auto added = page_host.add_message_handler("testReport", report); !added) return added;
        page_host.add_document_start_script(READY_SCRIPT);
        return nuvra::webview::install_page_api(page_host, handler, app_context);
      });
  auto app = std::move(builder).build(std::move(*context));
  if (!app) {
    std::cerr << app.error() << "\n";
    return 1;
  }
  g_timeout_add_seconds(
      SCENARIO_LIMIT_SECONDS,
      [](gpointer) -> gboolean {
        const std::lock_guard lock(page.mutex);
        std::cout << page.seen.dump() << std::flush;
        std::_Exit(3);
      },
      nullptr);
  (*app)->run();
  return 4;
}
