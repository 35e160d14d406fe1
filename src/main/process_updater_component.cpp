#include "main/process_updater_component.h"

#include <cstdlib>
#include <string>

#include "build_settings.h"
#include "platform/installer_start.h"
#include "update/http_client.h"
#include "vpn_ipc/helper_link.h"

namespace nuvra::main {
namespace {

// The program's own choices: the build's download site, the 15 s / 30 s client,
// the VPN helper's shutdown (the tunnel goes down before the installer replaces the
// executable), the platform's installer start, and an immediate exit.
update::UpdateEnvironment program_update_environment() {
  update::UpdateEnvironment environment;
  environment.site_host = std::string(settings::SITE_HOST);
  environment.io.client = update::configure_update_client({});
  environment.io.before_exit = vpn_ipc::shutdown_helper;
  environment.io.start_installer = platform::start_installer;
  environment.exit_process = [](int status) { std::_Exit(status); };
  return environment;
}

}  // namespace

const std::shared_ptr<update::UpdaterComponent>& process_updater_component() {
  // Never destroyed: a command body may still use it while the process ends.
  static const auto* const updater = new std::shared_ptr<update::UpdaterComponent>(
      std::make_shared<update::UpdaterComponent>(program_update_environment()));
  return *updater;
}

}  // namespace nuvra::main
