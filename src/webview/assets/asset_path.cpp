/*
 * Maps a request path to an asset path, then finds the stored asset through a fixed chain of
 * candidate keys.
 */
#include "webview/assets/asset_path.h"

#include <array>

#include "base/text.h"

namespace nuvra::webview {

std::string asset_path_from_request(std::string_view request_uri_path) {
  std::string_view path = request_uri_path;
  // The slash is removed before decoding, so an encoded slash survives: "/%2F" decodes to "//" and
  // leaves "/".
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.starts_with('/')) decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";
  return decoded;
}

const EmbeddedAsset* resolve_asset(const AssetProvider& provider, std::string_view asset_path) {
  std::string key;
  // The 12 extra bytes cover the leading "/" plus the longest suffix, "/index.html".
  key.reserve(asset_path.size() + 12);
  key.append("/").append(asset_path);
  const std::size_t base = key.size();
  // For "docs" the keys tried are "/docs", "/docs.html" and "/docs/index.html", then
  // "/index.html".
  for (std::string_view suffix : std::array<std::string_view, 3>{"", ".html", "/index.html"}) {
    key.resize(base);
    key.append(suffix);
    if (const EmbeddedAsset* asset = provider.find(key)) return asset;
  }
  return provider.find("/index.html");
}

}  // namespace nuvra::webview
