// The interface compiled into this executable. Implemented by the source file that
// embed-assets generates from the interface's build output (library nuvra_embedded_assets).
#pragma once

#include "webview/assets/asset_server.h"

namespace nuvra::webview {

// The tables of the embedded interface: static data, usable before main() and from any
// thread, never freed.
const AssetProvider& embedded_assets();

}  // namespace nuvra::webview
