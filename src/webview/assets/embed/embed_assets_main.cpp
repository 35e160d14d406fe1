// embed-assets <input folder> <output.cpp>
// Build step: turns the interface's exported folder into the source of the embedded tables.
// The output is written to a temporary file and renamed, so a failed run never leaves a
// half-written source for the next build to compile.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "webview/assets/embed/asset_table_model.h"
#include "webview/assets/embed/table_source.h"

namespace {

bool write_replacing(const std::filesystem::path& target, const std::string& text) {
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.flush()) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  if (error) std::filesystem::remove(temporary, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed-assets <input folder> <output.cpp>\n");
    return 2;
  }
  auto model = nuvra::webview::embed::build_asset_table(argv[1]);
  if (!model) {
    std::fprintf(stderr, "embed-assets: %s\n", model.error().c_str());
    return 1;
  }
  if (!write_replacing(argv[2], nuvra::webview::embed::asset_table_source(*model))) {
    std::fprintf(stderr, "embed-assets: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
