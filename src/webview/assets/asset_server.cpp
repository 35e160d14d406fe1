/*
 * Answers one request. It resolves the path to a stored asset, decompresses that asset's Brotli
 * stream and then adds headers in a fixed order. HTML answers get the page's content-security
 * policy with its script hashes.
 */
#include "webview/assets/asset_server.h"

#include "webview/assets/asset_path.h"
#include "webview/assets/brotli_decode.h"
#include "webview/assets/content_type.h"
#include "webview/assets/page_policy.h"

namespace nuvra::webview {

Result<ServedAsset> serve_asset(const AssetProvider& provider, std::string_view request_uri_path,
                                std::string_view page_origin, std::string_view page_csp) {
  const std::string path = asset_path_from_request(request_uri_path);
  const EmbeddedAsset* asset = resolve_asset(provider, path);
  // resolve_asset returns nullptr only when "/index.html" is missing, hence the message.
  if (asset == nullptr) return Error{"asset not found: /index.html"};

  ServedAsset served;
  NUVRA_ASSIGN_OR_RETURN(served.body, brotli_decompress({asset->data, asset->size}));
  served.key = std::string(asset->key);
  served.headers.emplace_back("Access-Control-Allow-Origin", std::string(page_origin));
  // The type is chosen from the request's path and the body, not from the key that answered.
  served.headers.emplace_back("Content-Type", std::string(content_type_for(path, served.body)));
  // The test uses the stored key, so a request that falls back to "/index.html" still gets that
  // page's policy.
  if (asset->key.ends_with(".html")) {
    served.headers.emplace_back("Content-Security-Policy",
                                page_policy(page_csp, provider.page_hash_sources(asset->key)));
  }
  return served;
}

}  // namespace nuvra::webview
