#include "webview/assets/asset_path.h"

#include <array>
#include <optional>

namespace nuvra::webview {
namespace {

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      auto high = hex_digit(text[i + 1]);
      auto low = hex_digit(text[i + 2]);
      if (high && low) {
        out.push_back(static_cast<char>(*high * 16 + *low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::string asset_path_from_request(std::string_view request_uri_path) {
  std::string_view path = request_uri_path;
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.starts_with('/')) decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";
  return decoded;
}

const EmbeddedAsset* resolve_asset(const AssetProvider& provider, std::string_view asset_path) {
  std::string key;
  key.reserve(asset_path.size() + 12);
  key.append("/").append(asset_path);
  const std::size_t base = key.size();
  for (std::string_view suffix : std::array<std::string_view, 3>{"", ".html", "/index.html"}) {
    key.resize(base);
    key.append(suffix);
    if (const EmbeddedAsset* asset = provider.find(key)) return asset;
  }
  return provider.find("/index.html");
}

}  // namespace nuvra::webview
