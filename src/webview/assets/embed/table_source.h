// The C++ source that puts an asset table into the executable.
#pragma once

#include <string>

#include "webview/assets/embed/asset_table_model.h"

namespace nuvra::webview::embed {

// One translation unit defining embedded_assets() (webview/assets/embedded_assets.h) over
// constant-initialized tables: each stream once as a string literal, the asset and page
// tables as sorted constexpr arrays. Nothing runs at start-up.
std::string asset_table_source(const AssetTableModel& model);

}  // namespace nuvra::webview::embed
