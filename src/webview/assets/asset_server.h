// The embedded interface as the web view's custom scheme sees it: two static tables
// (the Brotli-compressed files and the inline-script hash sources of each HTML page)
// and the one call that turns a request path into a response.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace nuvra::webview {

// One embedded file. `key` is its path inside the interface's build output with a leading
// "/" and "/" separators (exact, case-sensitive). `data`/`size` is one complete Brotli
// stream; keys whose files are identical point at the same stream.
struct EmbeddedAsset {
  std::string_view key;
  const std::uint8_t* data;
  std::size_t size;
};

// A content-security-policy source that an inline element of a page needs. The text keeps
// its quotes: "'sha256-<base64>'". Only script sources are ever added to a page's policy.
enum class CspHashKind { script, style };
struct CspHashSource {
  CspHashKind kind;
  std::string_view source;
};

// The hash sources of one HTML page's inline scripts, in document order.
struct PageScriptHashes {
  std::string_view key;
  std::span<const CspHashSource> sources;
};

// Read-only view of the two tables. Both spans must be sorted by key in ascending byte
// order with unique keys (the generated tables are); lookups are binary searches that
// neither allocate nor lock, so one provider may be shared by any number of threads.
class AssetProvider {
 public:
  constexpr AssetProvider(std::span<const EmbeddedAsset> assets,
                          std::span<const PageScriptHashes> page_hashes)
      : assets_(assets), page_hashes_(page_hashes) {}

  // The asset stored under exactly `key`, or nullptr.
  const EmbeddedAsset* find(std::string_view key) const { return find_in(assets_, key); }

  // The hash sources of the page stored under exactly `key`; empty when it has none.
  std::span<const CspHashSource> page_hash_sources(std::string_view key) const {
    const PageScriptHashes* page = find_in(page_hashes_, key);
    return page ? page->sources : std::span<const CspHashSource>{};
  }

  std::span<const EmbeddedAsset> assets() const { return assets_; }
  std::span<const PageScriptHashes> page_hashes() const { return page_hashes_; }

 private:
  template <typename Entry>
  static const Entry* find_in(std::span<const Entry> table, std::string_view key) {
    auto it =
        std::lower_bound(table.begin(), table.end(), key,
                         [](const Entry& entry, std::string_view k) { return entry.key < k; });
    return it != table.end() && it->key == key ? &*it : nullptr;
  }

  std::span<const EmbeddedAsset> assets_;
  std::span<const PageScriptHashes> page_hashes_;
};

// A complete answer for the web view. Headers are in the order they should be set.
struct ServedAsset {
  int status = 200;
  std::string key;  // the stored key that answered
  std::vector<std::uint8_t> body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers one request of the page from the embedded tables.
//   request_uri_path: the path component of the request URL as received (still
//     percent-encoded, no query or fragment), e.g. "/", "/live/", "/(tabs)/search".
//   page_origin: the page's own origin, sent back as Access-Control-Allow-Origin.
//   page_csp: the base policy of every page (normally page_csp() from page_csp.h); HTML
//     answers carry it with that page's script hash sources added to script-src.
// A path that matches no stored key is answered by "/index.html", so a built table always
// answers. Fails only when not even "/index.html" exists or the stored stream is damaged.
// The body is decompressed on every call; nothing is cached.
Result<ServedAsset> serve_asset(const AssetProvider& provider, std::string_view request_uri_path,
                                std::string_view page_origin, std::string_view page_csp);

}  // namespace nuvra::webview
