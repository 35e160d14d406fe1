#include "update/cleanup.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/os_error.h"
#include "update/install_folder.h"

namespace nuvra::update {

namespace fs = std::filesystem;

std::optional<std::vector<ListedEntry>> list_directory(const fs::path& directory) {
  std::error_code error;
  fs::directory_iterator entries(directory, error);
  if (error) return std::nullopt;
  std::vector<ListedEntry> listed;
  for (const fs::directory_iterator end; entries != end;) {
    listed.emplace_back(*entries);
    // A failed step leaves the iterator at its end.
    if (entries.increment(error); error) {
      listed.emplace_back(Error{platform::os_error_text(error.value())});
    }
  }
  return listed;
}

void remove_update_folders(const std::vector<ListedEntry>& entries, std::string_view prefix) {
  for (const ListedEntry& listed : entries) {
    if (!listed) continue;
    const fs::directory_entry& entry = *listed;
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

void remove_update_folders(const fs::path& temp_directory, std::string_view prefix) {
  if (const auto entries = list_directory(temp_directory)) remove_update_folders(*entries, prefix);
}

void cleanup_updater_temp_dirs(std::string prefix) {
  std::error_code error;
  const fs::path temp_directory = fs::temp_directory_path(error);
  if (error) return;
  remove_update_folders(temp_directory, prefix);
}

void start_updater_cleanup(std::string prefix) {
  start_updater_cleanup(std::move(prefix), platform::start_system_thread);
}

void start_updater_cleanup(std::string prefix, const platform::ThreadStarter& start_thread) {
  try {
    start_thread([prefix = std::move(prefix)] { cleanup_updater_temp_dirs(prefix); }).detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "failed to spawn thread: %s\n",
                 platform::os_error_text(error.code().value()).c_str());
    std::_Exit(EXIT_FAILURE);
  }
}

}  // namespace nuvra::update
