// Where the web view keeps its data (local storage, IndexedDB, cookies, cache). The page's
// saved state lives there, so the place depends only on the user and the identifier and
// never on the version.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace nuvra::webview {

// <user_data_dir>/<identifier>/webview. The identifier must be one plain folder name.
Result<std::filesystem::path> webview_data_directory(const std::filesystem::path& user_data_dir,
                                                     std::string_view identifier);

}  // namespace nuvra::webview
