// Checks that hold for any generated table, against the folder it was generated from
// (NUVRA_TABLE_FOLDER): every file is stored and served back byte for byte by its own path.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "webview/assets/embedded_assets.h"
#include "webview/assets/page_csp.h"

namespace nuvra::webview {
namespace {

namespace fs = std::filesystem;

// Reads every regular file under the table's folder into a map keyed like the table: '/' plus the
// path relative to the folder with forward slashes, e.g. "/assets/a.png".
std::map<std::string, std::string> files_on_disk() {
  std::map<std::string, std::string> files;
  const fs::path root = NUVRA_TABLE_FOLDER;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files["/" + entry.path().lexically_relative(root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// The request path a page would use for a key ("%" is the only byte that must be escaped
// for the path to decode back to the key).
std::string request_path_for(std::string_view key) {
  // For example, key "/a%41 b.txt" becomes "/a%2541 b.txt"; every other byte, space included, goes
  // through unchanged.
  std::string path;
  for (char c : key) path += c == '%' ? std::string("%25") : std::string(1, c);
  return path;
}

// First value of the named header, or empty when the answer has no such header.
std::string header(const ServedAsset& served, std::string_view name) {
  for (const auto& [header_name, value] : served.headers) {
    if (header_name == name) return value;
  }
  return {};
}

TEST(EmbeddedTable, TablesAreSortedWithUniqueKeys) {
  const AssetProvider& provider = embedded_assets();
  // adjacent_find with >= finds the first pair not in strictly ascending order, so finding none
  // proves both tables sorted with no key repeated.
  EXPECT_TRUE(std::adjacent_find(provider.assets().begin(), provider.assets().end(),
                                 [](const auto& a, const auto& b) { return a.key >= b.key; }) ==
              provider.assets().end());
  EXPECT_TRUE(std::adjacent_find(provider.page_hashes().begin(), provider.page_hashes().end(),
                                 [](const auto& a, const auto& b) { return a.key >= b.key; }) ==
              provider.page_hashes().end());
  // Each page with hashes must name a stored asset and list at least one source.
  for (const PageScriptHashes& page : provider.page_hashes()) {
    EXPECT_NE(provider.find(page.key), nullptr) << page.key;
    EXPECT_FALSE(page.sources.empty()) << page.key;
  }
}

TEST(EmbeddedTable, EveryFileIsServedByItsOwnPath) {
  const AssetProvider& provider = embedded_assets();
  const std::map<std::string, std::string> files = files_on_disk();
  // Equal counts, together with every file below being found under its own key, leave no table
  // entry without a file.
  ASSERT_EQ(provider.assets().size(), files.size());
  for (const auto& [key, content] : files) {
    Result<ServedAsset> served = serve_asset(provider, request_path_for(key), "o", page_csp());
    ASSERT_TRUE(served.ok()) << key << ": " << served.error();
    EXPECT_EQ(served->key, key);
    EXPECT_EQ(std::string(served->body.begin(), served->body.end()), content) << key;
    const std::string policy = header(*served, "Content-Security-Policy");
    // Only .html answers carry a policy; every other asset must come back without one.
    if (!key.ends_with(".html")) {
      EXPECT_EQ(policy, "") << key;
      continue;
    }
    // The slice runs from "script-src 'self' " to the next ';', and each of the page's hash
    // sources must appear inside it, not merely somewhere in the policy.
    const std::size_t script_src = policy.find("script-src 'self' ");
    ASSERT_NE(script_src, std::string::npos) << key;
    const std::string_view scripts(policy.data() + script_src,
                                   policy.find(';', script_src) - script_src);
    for (const CspHashSource& source : provider.page_hash_sources(key)) {
      EXPECT_NE(scripts.find(source.source), std::string_view::npos) << key;
    }
  }
}

TEST(EmbeddedTable, IdenticalFilesShareOneStream) {
  std::map<std::string, const EmbeddedAsset*> first_with_content;
  const std::map<std::string, std::string> files = files_on_disk();
  for (const auto& [key, content] : files) {
    const EmbeddedAsset* asset = embedded_assets().find(key);
    ASSERT_NE(asset, nullptr) << key;
    // try_emplace keeps the first asset seen for each content, and every later file with the same
    // bytes must have data equal to that first asset's.
    auto [first, added] = first_with_content.try_emplace(content, asset);
    if (!added) {
      EXPECT_EQ(asset->data, first->second->data) << key << " and " << first->second->key;
    }
  }
}

}  // namespace
}  // namespace nuvra::webview
