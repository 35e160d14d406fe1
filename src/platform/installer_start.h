// Starting a downloaded installer. The caller builds the program and its arguments as
// data, one text per argument and never a command-line text, so nothing taken from a
// download can add an argument or a command.
//
// Windows: ShellExecuteW with the verb "open", shown normally. Linux: the program is
// started as a detached process in a session of its own; a Windows installer or
// msiexec.exe cannot run there, so a real start fails with the system's text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace nuvra::platform {

// A Windows Installer public property that carries the arguments of the program the
// package starts again when it has finished. msiexec reads NAME="value" by its own rule
// (a quotation mark inside the value written twice), and the program then splits the
// value by the C runtime's rules, so the value is built where both rules are known.
struct RelaunchProperty {
  std::string name;
  // UTF-8, each one argument of the restarted program, in order.
  std::vector<std::string> arguments;
};

struct InstallerLaunch {
  // A path, or a bare program name that the system looks up. UTF-8.
  std::string program;
  // UTF-8, each one argument, in order.
  std::vector<std::string> arguments;
  // msiexec only; comes after the arguments. Linux has no msiexec and leaves it out.
  std::optional<RelaunchProperty> relaunch;
};

// Starts the program and returns without waiting for it. Fails with the system's message
// (os_error_text) when it cannot be started.
Status start_installer(const InstallerLaunch& launch);

}  // namespace nuvra::platform
