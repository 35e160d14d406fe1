/*
 * Builds the embedded asset table from a folder: list_files walks it and sorts the relative keys,
 * and each file is read whole. Identical contents are compressed once and shared by index, and
 * .html files get the hash sources of their inline scripts. Because the walk is sorted before
 * anything is added, files and pages both come out in ascending key order.
 */
#include "webview/assets/embed/asset_table_model.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string_view>
#include <system_error>

#include "webview/assets/embed/brotli_encode.h"
#include "webview/assets/embed/hash_source.h"
#include "webview/assets/embed/inline_scripts.h"

namespace nuvra::webview::embed {
namespace {

namespace fs = std::filesystem;

struct FoundFile {
  std::string key;
  fs::path path;
};

Result<std::vector<FoundFile>> list_files(const fs::path& root) {
  std::error_code error;
  if (!fs::is_directory(root, error)) {
    return Error{root.string() + ": not a readable folder"};
  }
  std::vector<FoundFile> found;
  fs::recursive_directory_iterator it(root, error);
  // The error_code overloads keep filesystem failures out of exceptions: a failed step ends the
  // loop and is reported after it. An entry whose type cannot be read is skipped rather than
  // failing the walk.
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code type_error;
    if (!it->is_regular_file(type_error)) continue;
    const std::string relative = it->path().lexically_relative(root).generic_string();
    found.push_back({"/" + relative, it->path()});
  }
  if (error) return Error{root.string() + ": " + error.message()};
  // Directory iteration order is unspecified, so this sort is what makes the output independent of
  // it.
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.key < b.key; });
  return found;
}

Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{path.string() + ": cannot be opened"};
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Error{path.string() + ": cannot be read"};
  return content;
}

std::vector<std::string> hash_sources_of(std::string_view html) {
  std::vector<std::string> sources;
  for (std::string_view script : inline_script_texts(html)) {
    sources.push_back(sha256_hash_source(script));
  }
  return sources;
}

}  // namespace

Result<AssetTableModel> build_asset_table(const fs::path& root) {
  NUVRA_ASSIGN_OR_RETURN(const std::vector<FoundFile> found, list_files(root));

  AssetTableModel model;
  std::map<std::string, std::size_t> stream_of_content;
  for (const FoundFile& file : found) {
    NUVRA_ASSIGN_OR_RETURN(const std::string content, read_file(file.path));

    // Keyed by the full content: a second file with equal bytes finds the existing entry and
    // reuses its stream index without compressing again.
    auto [known, inserted] = stream_of_content.try_emplace(content, model.streams.size());
    if (inserted) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
      Result<std::vector<std::uint8_t>> stream = brotli_compress({bytes, content.size()});
      if (!stream) return Error{file.path.string() + ": " + stream.error()};
      model.streams.push_back(std::move(stream).value());
    }
    model.files.push_back({file.key, known->second});

    if (file.key.ends_with(".html")) {
      std::vector<std::string> sources = hash_sources_of(content);
      // Pages without inline scripts, such as "<html>no scripts</html>", get no entry.
      if (!sources.empty()) model.pages.push_back({file.key, std::move(sources)});
    }
  }
  return model;
}

}  // namespace nuvra::webview::embed
