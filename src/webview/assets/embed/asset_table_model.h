// What embed-assets compiles into the executable, built in memory from a folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace nuvra::webview::embed {

struct StoredFile {
  std::string key;     // "/" + path relative to the folder, "/" separators
  std::size_t stream;  // index into AssetTableModel::streams
};

struct PageHashSources {
  std::string key;
  std::vector<std::string> sources;  // "'sha256-…'" per inline script, document order
};

struct AssetTableModel {
  std::vector<std::vector<std::uint8_t>> streams;  // one Brotli stream per distinct content
  std::vector<StoredFile> files;                   // ascending by key
  std::vector<PageHashSources> pages;              // ascending by key; .html files with scripts
};

// Walks every regular file under `root` (symbolic links to files are followed, links to
// folders are not), compresses each distinct content once and hashes the inline scripts of
// every ".html" file. The result does not depend on the order the folder is listed in.
// Fails with the path and the reason when the folder or a file cannot be read.
Result<AssetTableModel> build_asset_table(const std::filesystem::path& root);

}  // namespace nuvra::webview::embed
