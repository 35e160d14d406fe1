// Removal of the folders earlier updates left in the user's temporary directory (see
// install_folder.h). One pass per start of the window process, on a thread of its own;
// every failure is ignored, and a folder that could not go is tried again next start.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nuvra::update {

// Removes, with everything inside, each directory of `temp_directory` whose name begins
// with `prefix` (byte for byte) and contains "-updater-" anywhere. Files and symbolic
// links are left alone, whatever their names.
void remove_update_folders(const std::filesystem::path& temp_directory, std::string_view prefix);

// The clean-up thread's body: remove_update_folders over the user's temporary directory.
void cleanup_updater_temp_dirs(std::string prefix);

// Starts the clean-up thread with `prefix` (the product name and "-"), detached and never
// joined, and returns at once.
void start_updater_cleanup(std::string prefix);

}  // namespace nuvra::update
