/*
 * Turns the updater drivers' command line into a DriverSetup, starting from fixed defaults (signed
 * versions required, passive install mode, default client settings) and overwriting them option by
 * option, and renders an installer start as ordered JSON for the driver's report.
 */
#include "update/driver_args.h"

#include <chrono>
#include <iostream>

namespace nuvra::update_test {
namespace {

// Returns std::nullopt_t so that the parser can write `return usage(...)` as its empty result.
std::nullopt_t usage(const char* program) {
  std::cerr << "usage: " << program
            << " --endpoint URL --public-key BASE64 --site-host HOST --ca FILE\n"
               "       [--connect-ms N] [--read-ms N] [--check-ms N] [--fail-start]\n"
               "       [--arg ARGUMENT]...\n";
  return std::nullopt;
}

}  // namespace

std::optional<DriverSetup> read_driver_args(int argc, char** argv) {
  DriverSetup setup;
  setup.settings.require_signed_version = true;
  setup.settings.windows_install_mode = "passive";
  setup.environment.io.client = update::configure_update_client({});
  // Each option except --fail-start consumes the next argument. An unknown option, or a last
  // option with no value, ends in usage. Repeating an option overwrites the earlier value, except
  // --arg, which appends.
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--fail-start") {
      setup.fail_start = true;
      continue;
    }
    if (i + 1 >= argc) return usage(argv[0]);
    const std::string value = argv[++i];
    if (option == "--endpoint") {
      setup.settings.endpoint = value;
    } else if (option == "--public-key") {
      setup.settings.public_key = value;
    } else if (option == "--site-host") {
      setup.environment.site_host = value;
    } else if (option == "--ca") {
      setup.environment.io.client.ca_file = value;
    } else if (option == "--connect-ms") {
      // The values are milliseconds: --connect-ms 250 gives a 250 ms connect timeout.
      setup.environment.io.client.connect_timeout = std::chrono::milliseconds(std::stol(value));
    } else if (option == "--read-ms") {
      setup.environment.io.client.read_timeout = std::chrono::milliseconds(std::stol(value));
    } else if (option == "--check-ms") {
      setup.environment.io.check_timeout = std::chrono::milliseconds(std::stol(value));
    } else if (option == "--arg") {
      setup.start_arguments.push_back(value);
    } else {
      return usage(argv[0]);
    }
  }
  return setup;
}

nlohmann::ordered_json launch_record(const platform::InstallerLaunch& launch) {
  // Stays JSON null when the launch has no relaunch; ordered_json keeps the keys in the order
  // program, arguments, relaunch.
  nlohmann::ordered_json relaunch = nullptr;
  if (launch.relaunch) {
    relaunch = {{"name", launch.relaunch->name}, {"arguments", launch.relaunch->arguments}};
  }
  return {{"program", launch.program}, {"arguments", launch.arguments}, {"relaunch", relaunch}};
}

}  // namespace nuvra::update_test
