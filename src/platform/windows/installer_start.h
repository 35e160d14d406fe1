// The parameters text ShellExecuteW hands the installer, exposed so its exact form can be
// checked against the rules of its two readers.
#pragma once

#include <string>

#include "platform/installer_start.h"

namespace nuvra::platform::windows {

// Each argument quoted as the C runtime splits it, separated by single blanks. The
// relaunch property follows last as NAME="value": the value is the restarted program's
// arguments quoted the same way, and then every quotation mark in it written twice, which
// is how msiexec reads a quotation mark inside a property value. msiexec hands the
// program exactly that command line, and the program splits it back into its arguments.
std::wstring installer_parameters(const InstallerLaunch& launch);

}  // namespace nuvra::platform::windows
