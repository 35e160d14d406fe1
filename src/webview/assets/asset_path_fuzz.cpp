// Any request path resolves to a stored key without crashing, and the answer is always an
// entry of the table (the root index when nothing else fits).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "webview/assets/asset_path.h"

namespace {

using nuvra::webview::AssetProvider;
using nuvra::webview::EmbeddedAsset;

constexpr std::array ASSETS = std::to_array<EmbeddedAsset>({
    {"/(tabs)/live.html", nullptr, 0},
    {"/_expo/.routes.json", nullptr, 0},
    {"/a/index.html", nullptr, 0},
    {"/detail/[id].html", nullptr, 0},
    {"/index.html", nullptr, 0},
    {"/live.html", nullptr, 0},
});
constexpr AssetProvider PROVIDER{ASSETS, {}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  const std::string path = nuvra::webview::asset_path_from_request(request);
  if (path.empty()) std::abort();
  const EmbeddedAsset* asset = nuvra::webview::resolve_asset(PROVIDER, path);
  if (asset == nullptr || PROVIDER.find(asset->key) != asset) std::abort();
  return 0;
}
