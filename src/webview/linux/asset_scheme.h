// Serves the embedded interface to the web view under the application's own origin.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "webview/assets/asset_server.h"

namespace nuvra::webview {

struct AssetScheme {
  const AssetProvider* assets;
  std::string page_csp;
};

// Registers APP_SCHEME on `context` as a secure, CORS-enabled origin answered from
// `scheme`, which must outlive `context`.
void register_asset_scheme(WebKitWebContext* context, const AssetScheme& scheme);

}  // namespace nuvra::webview
