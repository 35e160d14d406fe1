#include "platform/linux/helper_process.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "platform/linux/process_spawn.h"
#include "platform/linux/tool_runner_process.h"
#include "platform/os_error.h"

namespace nuvra::platform {
namespace {

constexpr unsigned NET_ADMIN_BIT = CAP_NET_ADMIN;

bool has_effective_net_admin() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[NET_ADMIN_BIT / 32].effective & (1u << (NET_ADMIN_BIT % 32))) != 0;
}

// What the launch reports is read from the starter's reaper: pkexec's end, or the helper's
// own when it was started directly (whose end tells nothing of the elevation then).
class LinuxHelperLaunch final : public HelperLaunch {
 public:
  LinuxHelperLaunch(std::shared_ptr<const linux_os::ReapedChild> starter, bool through_pkexec)
      : starter_(std::move(starter)),
        through_pkexec_(through_pkexec),
        started_at_(std::chrono::steady_clock::now()) {}

  LaunchStatus status() override {
    const std::optional<linux_os::ChildEnd> end = starter_->end();
    // Lost track of the child: whether it runs, or how it ended, cannot be told.
    if (end && !end->exit) return {LaunchState::failed, end->at, end->exit.error()};
    if (!through_pkexec_) return {LaunchState::started, started_at_};
    if (!end) return {};
    return {*end->exit == 0 ? LaunchState::started : LaunchState::refused, end->at};
  }

 private:
  std::shared_ptr<const linux_os::ReapedChild> starter_;
  bool through_pkexec_;
  std::chrono::steady_clock::time_point started_at_;
};

}  // namespace

void restrict_library_search() {}

Result<std::filesystem::path> executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Error{os_error_text(error.value())};
  return path;
}

bool process_is_elevated() { return geteuid() == 0 || has_effective_net_admin(); }

Result<std::unique_ptr<HelperLaunch>> start_elevated_helper(const HelperLaunchRequest& request) {
  return linux_os::start_elevated_helper(request, linux_os::ReaperCalls::system());
}

namespace linux_os {

Result<std::unique_ptr<HelperLaunch>> start_elevated_helper(const HelperLaunchRequest& request,
                                                            const ReaperCalls& calls) {
  std::vector<std::string> argv;
  const bool through_pkexec = geteuid() != 0;
  if (through_pkexec) {
    const std::string pkexec = find_program({"/usr/bin/pkexec", "/bin/pkexec"});
    if (pkexec.empty()) return Error{os_error_text(ENOENT)};
    argv.push_back(pkexec);
  }
  argv.push_back(request.program.string());
  argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
  // The helper outlives this call; its reaper leaves no zombie.
  NUVRA_ASSIGN_OR_RETURN(auto starter,
                         spawn_reaped([&argv] { return spawn_process(argv); }, calls));
  return std::unique_ptr<HelperLaunch>(
      std::make_unique<LinuxHelperLaunch>(std::move(starter), through_pkexec));
}

}  // namespace linux_os
}  // namespace nuvra::platform
