// Test driver: one update_install run, as the command's body runs it, with a recording
// installer start and exit in place of the real ones. Integration tests run it inside a
// network namespace; the temporary directory is whatever TMPDIR names. Not shipped.
// Arguments: driver_args.h.
//
// Prints one JSON object: "result" (null, or the error text), "events" (the progress
// messages in order), "launches" (what the installer start was given, driver_args.h),
// "before_exit" (how often the hook ran) and "exits" (the statuses the exit was asked
// for).
#include <iostream>

#include "update/driver_args.h"

namespace {

using nlohmann::ordered_json;

class NoWindows final : public nuvra::webview::AppHandle {
 public:
  nuvra::webview::Window* get_window(std::string_view) override { return nullptr; }
};

}  // namespace

int main(int argc, char** argv) {
  auto setup = nuvra::update_test::read_driver_args(argc, argv);
  if (!setup) return 2;
  ordered_json report = {{"result", nullptr},
                         {"events", ordered_json::array()},
                         {"launches", ordered_json::array()},
                         {"before_exit", 0},
                         {"exits", ordered_json::array()}};
  nuvra::update::UpdateEnvironment& environment = setup->environment;
  environment.io.before_exit = [&] {
    report["before_exit"] = report["before_exit"].get<int>() + 1;
  };
  environment.io.start_installer =
      [&](const nuvra::platform::InstallerLaunch& launch) -> nuvra::Status {
    report["launches"].push_back(nuvra::update_test::launch_record(launch));
    if (setup->fail_start) return nuvra::Error{"Permission denied (os error 13)"};
    return nuvra::Ok{};
  };
  environment.exit_process = [&](int status) { report["exits"].push_back(status); };

  nuvra::webview::ApplicationContext context;
  context.identity.product_name = "NUVRA";
  context.identity.version = *nuvra::parse_release_version("2.0.90");
  context.updater = setup->settings;
  nuvra::update::UpdaterComponent updater(std::move(environment));
  NoWindows app;
  updater.start(app, context);
  updater.set_start_arguments(setup->start_arguments);
  auto result = updater.update_install_blocking(
      [&](ordered_json message) { report["events"].push_back(std::move(message)); });
  report["result"] = result ? *result : ordered_json(result.error());
  std::cout << report.dump() << std::flush;
  return 0;
}
