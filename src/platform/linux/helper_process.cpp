#include "platform/helper_process.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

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

using SteadyClock = std::chrono::steady_clock;

// The starter's end, observed by a thread that also reaps it.
struct StarterExit {
  std::mutex mutex;
  bool ended = false;          // guarded by mutex
  int code = 0;                // guarded by mutex
  SteadyClock::time_point at;  // guarded by mutex
};

class LinuxHelperLaunch final : public HelperLaunch {
 public:
  LinuxHelperLaunch(std::shared_ptr<StarterExit> exit, bool through_pkexec)
      : exit_(std::move(exit)), through_pkexec_(through_pkexec), started_at_(SteadyClock::now()) {}

  LaunchStatus status() override {
    if (!through_pkexec_) return {LaunchState::started, started_at_};
    std::lock_guard lock(exit_->mutex);
    if (!exit_->ended) return {};
    return {exit_->code == 0 ? LaunchState::started : LaunchState::refused, exit_->at};
  }

 private:
  std::shared_ptr<StarterExit> exit_;
  bool through_pkexec_;
  SteadyClock::time_point started_at_;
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
  std::vector<std::string> argv;
  const bool through_pkexec = geteuid() != 0;
  if (through_pkexec) {
    const std::string pkexec = linux_tools::find_program({"/usr/bin/pkexec", "/bin/pkexec"});
    if (pkexec.empty()) return Error{os_error_text(ENOENT)};
    argv.push_back(pkexec);
  }
  argv.push_back(request.program.string());
  argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());

  auto started = linux_tools::spawn_process(argv);
  if (!started) return std::move(started).take_error();
  const pid_t pid = *started;
  auto exit = std::make_shared<StarterExit>();
  // The helper outlives this call; its end is reaped here so it leaves no zombie.
  std::thread([pid, exit] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(exit->mutex);
    exit->code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    exit->at = SteadyClock::now();
    exit->ended = true;
  }).detach();
  return std::unique_ptr<HelperLaunch>(std::make_unique<LinuxHelperLaunch>(exit, through_pkexec));
}

}  // namespace nuvra::platform
