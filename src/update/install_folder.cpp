#include "update/install_folder.h"

#include <array>
#include <fstream>
#include <string>

#include "platform/random.h"

namespace nuvra::update {
namespace {

constexpr std::string_view SUFFIX_ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t SUFFIX_LENGTH = 12;
// A name that already exists gets a fresh suffix; after 16 such collisions the call fails.
constexpr int FOLDER_ATTEMPTS = 16;

// Each random byte picks a character by remainder. For example, byte 200 gives 200 % 62 = 14, the
// letter O.
std::string random_suffix() {
  std::array<std::uint8_t, SUFFIX_LENGTH> bytes;
  platform::fill_random_or_abort(bytes);
  std::string suffix;
  // 62 letters and digits: 248 of 256 byte values map evenly; the small bias is harmless
  // for a name that only has to differ.
  for (std::uint8_t byte : bytes) suffix += SUFFIX_ALPHABET[byte % SUFFIX_ALPHABET.size()];
  return suffix;
}

}  // namespace

Result<std::filesystem::path, UpdateFailure> make_update_folder(
    const std::filesystem::path& temp_directory, std::string_view product,
    std::string_view version) {
  namespace fs = std::filesystem;
  // This rejects empty and relative paths, so nothing is ever created relative to the working
  // directory.
  if (!temp_directory.is_absolute()) return UpdateFailure::temp_folder;
  const std::string stem =
      std::string(product) + "-" + std::string(version) + std::string(UPDATER_FOLDER_MARK);
  for (int attempt = 0; attempt < FOLDER_ATTEMPTS; ++attempt) {
    const fs::path folder = temp_directory / (stem + random_suffix());
    std::error_code error;
    // create_directory returns false without an error when a directory of that name already
    // exists, which leads to another attempt. Any error ends the call at once.
    if (fs::create_directory(folder, error)) {
      // Permissions are replaced with owner-only access. If that fails, the folder is removed so
      // none with wider access is left behind.
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
      if (error) {
        fs::remove(folder, error);
        return UpdateFailure::temp_folder;
      }
      return folder;
    }
    if (error) return UpdateFailure::temp_folder;
  }
  return UpdateFailure::temp_folder;
}

StatusOf<UpdateFailure> write_installer(const std::filesystem::path& path,
                                        const std::vector<std::span<const std::uint8_t>>& runs) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& run : runs) {
    // After a failed write the remaining runs are skipped.
    if (!out) break;
    out.write(reinterpret_cast<const char*>(run.data()), static_cast<std::streamsize>(run.size()));
  }
  // Closing flushes the stream, and the state is checked afterwards so a failed flush also reports
  // installer_io.
  out.close();
  if (!out) return UpdateFailure::installer_io;
  return Ok{};
}

}  // namespace nuvra::update
