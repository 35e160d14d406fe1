#include "main/process_updater_component.h"

namespace nuvra::main {

const std::shared_ptr<update::UpdaterComponent>& process_updater_component() {
  // Never destroyed: a command body may still use it while the process ends.
  static const auto* const updater = new std::shared_ptr<update::UpdaterComponent>(
      std::make_shared<update::UpdaterComponent>(update::program_update_environment()));
  return *updater;
}

}  // namespace nuvra::main
