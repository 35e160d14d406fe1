/*
 * Joins the absolute user folder, the identifier and "webview". It refuses a relative folder, and
 * an identifier that is empty, a dot name, or contains a slash, backslash or NUL, so the result
 * always sits two levels below the user folder.
 */
#include "webview/data_directory.h"

#include <string>

namespace nuvra::webview {

Result<std::filesystem::path> webview_data_directory(const std::filesystem::path& user_data_dir,
                                                     std::string_view identifier) {
  if (!user_data_dir.is_absolute()) {
    return Error{"the user data folder \"" + user_data_dir.string() + "\" is not absolute"};
  }
  if (identifier.empty() || identifier == "." || identifier == ".." ||
      identifier.find_first_of("/\\") != std::string_view::npos ||
      identifier.find('\0') != std::string_view::npos) {
    return Error{"the identifier \"" + std::string(identifier) + "\" is not a folder name"};
  }
  return user_data_dir / identifier / "webview";
}

}  // namespace nuvra::webview
