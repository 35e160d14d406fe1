// Test driver: one update_install run, as the command's body runs it, with a recording
// installer start and exit in place of the real ones. Integration tests run it inside a
// network namespace; the temporary directory is whatever TMPDIR names. Not shipped.
//
//   nuvra_update_driver --endpoint URL --public-key BASE64 --site-host HOST --ca FILE
//                       [--connect-ms N] [--read-ms N] [--check-ms N] [--fail-start]
//                       [--arg ARGUMENT]...
//
// Prints one JSON object: "result" (null, or the error text), "events" (the progress
// messages in order), "launches" (program and arguments the installer start was given),
// "before_exit" (how often the hook ran) and "exits" (the statuses the exit was asked
// for).
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "update/updater_component.h"

namespace {

using nlohmann::ordered_json;

int usage() {
  std::cerr << "usage: nuvra_update_driver --endpoint URL --public-key BASE64 --site-host HOST\n"
               "       --ca FILE [--connect-ms N] [--read-ms N] [--check-ms N] [--fail-start]\n"
               "       [--arg ARGUMENT]...\n";
  return 2;
}

class NoWindows final : public nuvra::webview::AppHandle {
 public:
  nuvra::webview::Window* get_window(std::string_view) override { return nullptr; }
};

}  // namespace

int main(int argc, char** argv) {
  nuvra::webview::ApplicationContext context;
  context.identity.product_name = "NUVRA";
  context.identity.version = {2, 0, 90};
  context.updater.require_signed_version = true;
  context.updater.windows_install_mode = "passive";

  ordered_json report = {{"result", nullptr},
                         {"events", ordered_json::array()},
                         {"launches", ordered_json::array()},
                         {"before_exit", 0},
                         {"exits", ordered_json::array()}};
  bool fail_start = false;
  std::vector<std::string> start_arguments;
  nuvra::update::UpdaterOptions options;
  options.client = nuvra::update::configure_update_client({});
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool has_value = i + 1 < argc;
    if (option == "--fail-start") {
      fail_start = true;
    } else if (!has_value) {
      return usage();
    } else if (option == "--endpoint") {
      context.updater.endpoint = argv[++i];
    } else if (option == "--public-key") {
      context.updater.public_key = argv[++i];
    } else if (option == "--site-host") {
      options.site_host = argv[++i];
    } else if (option == "--ca") {
      options.client.ca_file = argv[++i];
    } else if (option == "--connect-ms") {
      options.client.connect_timeout = std::chrono::milliseconds(std::stol(argv[++i]));
    } else if (option == "--read-ms") {
      options.client.read_timeout = std::chrono::milliseconds(std::stol(argv[++i]));
    } else if (option == "--check-ms") {
      options.check_timeout = std::chrono::milliseconds(std::stol(argv[++i]));
    } else if (option == "--arg") {
      start_arguments.push_back(argv[++i]);
    } else {
      return usage();
    }
  }

  options.before_exit = [&] { report["before_exit"] = report["before_exit"].get<int>() + 1; };
  options.start_installer = [&](const nuvra::platform::InstallerLaunch& launch) -> nuvra::Status {
    report["launches"].push_back({{"program", launch.program}, {"arguments", launch.arguments}});
    if (fail_start) return nuvra::Error{"Permission denied (os error 13)"};
    return nuvra::Ok{};
  };
  options.exit_process = [&](int status) { report["exits"].push_back(status); };

  nuvra::update::UpdaterComponent updater(std::move(options));
  NoWindows app;
  updater.start(app, context);
  updater.set_start_arguments(start_arguments);
  auto result = updater.install(
      [&](ordered_json message) { report["events"].push_back(std::move(message)); });
  if (!result) {
    report["result"] = result.error();
  } else {
    report["result"] = *result;
  }
  std::cout << report.dump() << std::flush;
  return 0;
}
