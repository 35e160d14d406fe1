// What the downloaded file is, what it is called on disk, and how it is started: in the
// updater's passive mode (progress shown, no questions), asked to start the program again
// with the arguments it was started with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/installer_start.h"

namespace nuvra::update {

enum class InstallerKind { nsis, msi };

// Bytes enough to tell the kinds apart.
inline constexpr std::size_t KIND_SIGNATURE_BYTES = 8;

// "MZ": an NSIS setup program; D0 CF 11 E0 A1 B1 1A E1 (a compound file): a Windows
// Installer package; anything else, or fewer than two bytes: nothing.
std::optional<InstallerKind> installer_kind(std::span<const std::uint8_t> first_bytes);

// "<product>-<version>-installer.exe" or ".msi".
std::string installer_file_name(std::string_view product, std::string_view version,
                                InstallerKind kind);

// The installer itself with "/P", "/UPDATE", "/R", "/ARGS" and the program's own start
// arguments.
platform::InstallerLaunch nsis_launch(const std::string& installer_path,
                                      const std::vector<std::string>& start_arguments);

// msiexec.exe from the system directory (`system_root` followed by
// "\System32\msiexec.exe"; the bare name without one) with "/i", the package,
// "/passive", "/promptrestart", "AUTOLAUNCHAPP=True", and last the property LAUNCHAPPARGS
// that carries the program's own start arguments to the program the package restarts.
platform::InstallerLaunch msi_launch(const std::string& package_path,
                                     const std::vector<std::string>& start_arguments,
                                     const std::optional<std::string>& system_root);

}  // namespace nuvra::update
