/*
 * Recognises the installer kind by its leading bytes and builds the file name and the launch
 * command for each kind from one table of install-mode flags.
 */
#include "update/installer.h"

#include <algorithm>
#include <array>

namespace nuvra::update {
namespace {

constexpr std::array<std::uint8_t, 2> NSIS_MAGIC = {'M', 'Z'};
constexpr std::array<std::uint8_t, 8> MSI_MAGIC = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Input shorter than the magic never matches, so one byte "M" is no NSIS file.
template <std::size_t N>
bool starts_with(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& magic) {
  return bytes.size() >= N && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// Each install mode: its name in the configuration and the flag each installer kind
// takes for it.
struct ModeFlags {
  InstallMode mode;
  std::string_view name;
  std::string_view nsis;
  std::string_view msi;
};
// Every InstallMode value needs a row here, because flags dereferences the search result without
// checking it.
constexpr std::array<ModeFlags, 1> MODES = {{{InstallMode::passive, "passive", "/P", "/passive"}}};

const ModeFlags& flags(InstallMode mode) {
  return *std::find_if(MODES.begin(), MODES.end(),
                       [mode](const ModeFlags& row) { return row.mode == mode; });
}

}  // namespace

// Exact, case-sensitive comparison with each row's name.
std::optional<InstallMode> parse_install_mode(std::string_view name) {
  for (const ModeFlags& row : MODES) {
    if (row.name == name) return row.mode;
  }
  return std::nullopt;
}

std::optional<InstallerKind> installer_kind(std::span<const std::uint8_t> first_bytes) {
  // The two magics begin with different bytes, so the order of the tests does not change the
  // outcome.
  if (starts_with(first_bytes, NSIS_MAGIC)) return InstallerKind::nsis;
  if (starts_with(first_bytes, MSI_MAGIC)) return InstallerKind::msi;
  return std::nullopt;
}

std::string installer_file_name(std::string_view product, std::string_view version,
                                InstallerKind kind) {
  return std::string(product) + "-" + std::string(version) + "-installer" +
         (kind == InstallerKind::nsis ? ".exe" : ".msi");
}

platform::InstallerLaunch nsis_launch(const std::string& installer_path,
                                      const std::vector<std::string>& start_arguments,
                                      InstallMode mode) {
  platform::InstallerLaunch launch{installer_path,
                                   {std::string(flags(mode).nsis), "/UPDATE", "/R", "/ARGS"}};
  // Start arguments follow "/ARGS" as separate elements, in their original order.
  launch.arguments.insert(launch.arguments.end(), start_arguments.begin(), start_arguments.end());
  return launch;
}

platform::InstallerLaunch msi_launch(const std::string& package_path,
                                     const std::vector<std::string>& start_arguments,
                                     const std::optional<std::string>& system_root,
                                     InstallMode mode) {
  // With a system root of "C:\Windows" the program is "C:\Windows\System32\msiexec.exe"; the start
  // arguments travel in the LAUNCHAPPARGS relaunch property, not in the argument list.
  return {
      system_root ? *system_root + "\\System32\\msiexec.exe" : "msiexec.exe",
      {"/i", package_path, std::string(flags(mode).msi), "/promptrestart", "AUTOLAUNCHAPP=True"},
      platform::RelaunchProperty{"LAUNCHAPPARGS", start_arguments}};
}

}  // namespace nuvra::update
