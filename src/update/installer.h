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

// How the installer runs, as the configuration names it. The updater knows the passive
// mode only: progress shown, no questions.
enum class InstallMode { passive };

// The mode named `name` ("passive"); nothing for a name the updater does not know.
std::optional<InstallMode> parse_install_mode(std::string_view name);

// Bytes enough to tell the kinds apart.
inline constexpr std::size_t KIND_SIGNATURE_BYTES = 8;

// "MZ": an NSIS setup program; D0 CF 11 E0 A1 B1 1A E1 (a compound file): a Windows
// Installer package; anything else, or fewer than two bytes: nothing.
std::optional<InstallerKind> installer_kind(std::span<const std::uint8_t> first_bytes);

// "<product>-<version>-installer.exe" or ".msi".
std::string installer_file_name(std::string_view product, std::string_view version,
                                InstallerKind kind);

// The installer itself with the mode's flag ("/P" for passive), "/UPDATE", "/R", "/ARGS"
// and the program's own start arguments.
platform::InstallerLaunch nsis_launch(const std::string& installer_path,
                                      const std::vector<std::string>& start_arguments,
                                      InstallMode mode);

// msiexec.exe from the system directory (`system_root` followed by
// "\System32\msiexec.exe"; the bare name without one) with "/i", the package, the mode's
// flag ("/passive"), "/promptrestart", "AUTOLAUNCHAPP=True", and last the property LAUNCHAPPARGS
// that carries the program's own start arguments to the program the package restarts.
platform::InstallerLaunch msi_launch(const std::string& package_path,
                                     const std::vector<std::string>& start_arguments,
                                     const std::optional<std::string>& system_root,
                                     InstallMode mode);

}  // namespace nuvra::update
