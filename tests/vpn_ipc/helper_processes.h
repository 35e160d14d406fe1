// Finding and starting real helper processes (the program with --vpn-helper) in tests.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "rig/poll.h"
#include "vpn_ipc/helper_link.h"

namespace nuvra::testing {

// The helper process started for `port`, found by its command line.
inline std::optional<pid_t> helper_pid(std::uint16_t port) {
  const std::string wanted = std::string("--vpn-helper") + '\0' + std::to_string(port) + '\0';
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::stringstream cmdline;
    cmdline << std::ifstream(entry.path() / "cmdline").rdbuf();
    // Zombies have an empty command line: they are gone for our purpose.
    if (cmdline.str().find(wanted) != std::string::npos) return std::stoi(name);
  }
  return std::nullopt;
}

// How long a helper may take to end once its link is gone: its tunnel's tear-down runs
// iproute2 several times, which a loaded machine running sanitized tests can make slow.
inline constexpr std::chrono::seconds HELPER_EXIT_WAIT{15};

inline bool helper_gone(std::uint16_t port, std::chrono::milliseconds limit = HELPER_EXIT_WAIT) {
  return rig::eventually(limit, [port] { return !helper_pid(port); });
}

// The real launch code with `program`, remembering each launch's port.
struct RecordingLauncher {
  std::filesystem::path program;
  std::shared_ptr<std::atomic<std::uint16_t>> port =
      std::make_shared<std::atomic<std::uint16_t>>(0);

  vpn_ipc::HelperLauncher launcher() const {
    auto real = vpn_ipc::elevated_launcher(program);
    return [real, port = port](std::uint16_t chosen, const std::string& token) {
      port->store(chosen);
      return real(chosen, token);
    };
  }
};

}  // namespace nuvra::testing
