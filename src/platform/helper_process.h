// Starting the program's own elevated VPN helper, and the helper's check of its rights.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace nuvra::platform {

// Windows: libraries loaded by name come only from the system directory
// (SetDefaultDllDirectories); the helper calls it first. Nothing to do on Linux.
void restrict_library_search();

// The running executable's path.
Result<std::filesystem::path> executable_path();

// Whether this process may configure networking. Windows: the process token is elevated.
// Linux: the effective user is root or CAP_NET_ADMIN is in the effective set. Any
// failure to tell counts as not elevated.
bool process_is_elevated();

struct HelperLaunchRequest {
  std::filesystem::path program;
  // The helper's own arguments: "--vpn-helper", the port, the token.
  std::vector<std::string> arguments;
};

// Where the elevation step of a launch stands.
enum class LaunchState {
  // Still running: the prompt may be open, and the wait for an answer has no time limit.
  pending,
  // Ended without a refusal; the helper has its grace to connect back from then on.
  started,
  // Ended with a refusal: the user refused or cancelled the prompt, or authentication
  // failed.
  refused,
  // The system lost track of the step (its wait failed): no helper can be counted on.
  failed,
};

struct LaunchStatus {
  LaunchState state = LaunchState::pending;
  // When the elevation step ended, on the steady clock; unset while pending. The grace to
  // connect back counts from here, not from when anyone looked.
  std::chrono::steady_clock::time_point ended_at{};
  // LaunchState::failed: the system's text of what failed.
  std::string error;
};

// An elevation request in flight. Whether the helper really started is proven only by its
// connection back; this tells what the system can see of the elevation step.
class HelperLaunch {
 public:
  virtual ~HelperLaunch() = default;
  virtual LaunchStatus status() = 0;
};

// Windows: runs PowerShell's Start-Process -Verb RunAs for `program` with `arguments`
// and waits for it; a non-zero exit is a refusal. Linux: starts `program` with `arguments` directly
// when this process runs as root (started at once), otherwise through pkexec, which stays pending
// while its prompt is open and then runs as the helper: its non-zero end before the helper connects
// is the refusal; it does not wait, and a failed wait for the child is the launch's failure. Fails
// when the starter, or on Linux the thread that reaps it, cannot be started, with the system's
// text; then nothing was started.
Result<std::unique_ptr<HelperLaunch>> start_elevated_helper(const HelperLaunchRequest& request);

}  // namespace nuvra::platform
