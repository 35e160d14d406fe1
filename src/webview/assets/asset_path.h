// From the path of a request URL to the stored asset that answers it.
#pragma once

#include <string>
#include <string_view>

#include "webview/assets/asset_server.h"

namespace nuvra::webview {

// The request path as an asset path: one trailing "/" removed, percent-decoded, one leading
// "/" removed; empty becomes "index.html". Invalid escapes stay as they are; any byte
// sequence is accepted.
std::string asset_path_from_request(std::string_view request_uri_path);

// The first stored key among "/<path>", "/<path>.html", "/<path>/index.html" and
// "/index.html"; nullptr only when the table has none of them.
const EmbeddedAsset* resolve_asset(const AssetProvider& provider, std::string_view asset_path);

}  // namespace nuvra::webview
