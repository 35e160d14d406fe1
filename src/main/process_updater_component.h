// The window process's one updater component: registered with the application builder,
// and the body of the host command update_install.
#pragma once

#include <memory>

#include "update/updater_component.h"

namespace nuvra::main {

// Made with the program's own update environment on first use; kept for the process's life.
const std::shared_ptr<update::UpdaterComponent>& process_updater_component();

}  // namespace nuvra::main
