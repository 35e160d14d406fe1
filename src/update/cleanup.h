// Removal of the folders earlier updates left in the user's temporary directory (see
// install_folder.h). One pass per start of the window process, on a thread of its own;
// every failure is ignored, and a folder that could not go is tried again next start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/thread_start.h"

namespace nuvra::update {

// One entry of a directory as the system lists it, or why the system could not read it.
using ListedEntry = Result<std::filesystem::directory_entry>;

// The entries of `directory` in the system's order; nothing when it cannot be listed. An
// entry the system fails to read takes its place as an error. The standard listing can go
// no further after such a failure, so it is the last item.
std::optional<std::vector<ListedEntry>> list_directory(const std::filesystem::path& directory);

// Removes, with everything inside, each listed directory whose name begins with `prefix`
// (byte for byte) and contains "-updater-" anywhere. Files and symbolic links are left
// alone, whatever their names; an entry that could not be read is passed over and the
// pass goes on.
void remove_update_folders(const std::vector<ListedEntry>& entries, std::string_view prefix);

// The same over the entries of `temp_directory`; nothing when it cannot be listed.
void remove_update_folders(const std::filesystem::path& temp_directory, std::string_view prefix);

// The clean-up thread's body: remove_update_folders over the user's temporary directory.
void cleanup_updater_temp_dirs(std::string prefix);

// Starts the clean-up thread with `prefix` (the product name and "-"), detached and never
// joined, and returns at once. A thread the system refuses is a fatal error: the process
// writes "failed to spawn thread: " and the system's text to stderr and ends at once with
// a non-zero status.
void start_updater_cleanup(std::string prefix);
// The same with `start_thread` in place of the system's thread start.
void start_updater_cleanup(std::string prefix, const platform::ThreadStarter& start_thread);

}  // namespace nuvra::update
