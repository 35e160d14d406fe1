// The new folder each update's installer is written into, in the user's temporary
// directory: "<product>-<version>-updater-<unique>". The program exits once the installer
// runs, so the folder stays; the next start removes it (cleanup.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "update/update_error.h"

namespace nuvra::update {

inline constexpr std::string_view UPDATER_FOLDER_MARK = "-updater-";

// Makes the folder, readable only by this user, under `temp_directory` (an absolute
// path; an empty one means the system named none); a fresh random suffix is tried again
// while a folder of that name exists. Fails with temp_folder.
Result<std::filesystem::path, UpdateFailure> make_update_folder(
    const std::filesystem::path& temp_directory, std::string_view product,
    std::string_view version);

// Writes `runs`, in order, as the new file `path`. Fails with installer_io.
StatusOf<UpdateFailure> write_installer(const std::filesystem::path& path,
                                        const std::vector<std::span<const std::uint8_t>>& runs);

}  // namespace nuvra::update
