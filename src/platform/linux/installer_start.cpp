#include "platform/installer_start.h"

#include "platform/linux/process_reaper.h"
#include "platform/linux/process_spawn.h"

namespace nuvra::platform {

Status start_installer(const InstallerLaunch& launch) {
  std::vector<std::string> argv{launch.program};
  argv.insert(argv.end(), launch.arguments.begin(), launch.arguments.end());
  // Its own session, so it outlives this process and its terminal; no input from ours.
  linux_os::SpawnSetup setup;
  setup.input = linux_os::ChildStream::null_device();
  setup.new_session = true;
  setup.search_path = true;
  // Reaped when it ends, should this process outlive it.
  NUVRA_RETURN_IF_ERROR(
      linux_os::spawn_reaped([&argv, &setup] { return linux_os::spawn_process(argv, setup); }));
  return Ok{};
}

}  // namespace nuvra::platform
