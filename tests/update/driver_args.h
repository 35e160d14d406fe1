// The command line both updater drivers read: the updater's settings and the client's
// test values. Each driver then gives its own before-exit hook, installer start and exit.
//
//   --endpoint URL --public-key BASE64 --site-host HOST --ca FILE [--connect-ms N]
//   [--read-ms N] [--check-ms N] [--fail-start] [--arg ARGUMENT]...
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/installer_start.h"
#include "update/updater_component.h"

namespace nuvra::update_test {

struct DriverSetup {
  webview::UpdaterSettings settings;
  update::UpdateEnvironment environment;
  std::vector<std::string> start_arguments;
  // The recording installer start reports a failure.
  bool fail_start = false;
};

// Nothing, after a usage message on stderr, when the arguments cannot be read.
std::optional<DriverSetup> read_driver_args(int argc, char** argv);

// How a driver reports one installer start: {"program", "arguments", "relaunch"}, the
// last null or {"name", "arguments"}.
nlohmann::ordered_json launch_record(const platform::InstallerLaunch& launch);

}  // namespace nuvra::update_test
