#include "update/cleanup.h"

#include <thread>

#include "update/install_folder.h"

namespace nuvra::update {

void remove_update_folders(const std::filesystem::path& temp_directory, std::string_view prefix) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator entries(temp_directory, error);
  if (error) return;
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) return;
    const fs::directory_entry& entry = *entries;
    // Names are compared as UTF-8 bytes. Bytes that are not UTF-8 would only become
    // U+FFFD, which is part of neither the prefix nor the mark, so they are left as they
    // are; a name the system cannot convert at all is skipped.
    std::u8string name;
    try {
      name = entry.path().filename().u8string();
    } catch (const std::exception&) {
      continue;
    }
    const std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
    if (!text.starts_with(prefix) || text.find(UPDATER_FOLDER_MARK) == std::string_view::npos) {
      continue;
    }
    std::error_code ignored;
    if (entry.symlink_status(ignored).type() != fs::file_type::directory) continue;
    fs::remove_all(entry.path(), ignored);
  }
}

void cleanup_updater_temp_dirs(std::string prefix) {
  std::error_code error;
  const std::filesystem::path temp_directory = std::filesystem::temp_directory_path(error);
  if (error) return;
  remove_update_folders(temp_directory, prefix);
}

void start_updater_cleanup(std::string prefix) {
  std::thread(cleanup_updater_temp_dirs, std::move(prefix)).detach();
}

}  // namespace nuvra::update
