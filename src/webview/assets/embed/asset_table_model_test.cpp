/*
 * Builds a table from a throwaway folder and checks key order, stream sharing, round-trip
 * decompression and per-page script hashes. It also checks the errors for a missing path and for a
 * path that is a file.
 */
#include "webview/assets/embed/asset_table_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "webview/assets/brotli_decode.h"
#include "webview/assets/embed/hash_source.h"

namespace nuvra::webview::embed {
namespace {

namespace fs = std::filesystem;

// One inline script and one with src; only "start();" should be hashed.
const std::string SHELL =
    "<!DOCTYPE html><html><script type=\"module\">start();</script>"
    "<script src=\"/bundle.js\" defer></script></html>";
// Attributes other than src, such as type and nonce, do not exclude a script, and the newlines
// inside the last one are part of its hash.
const std::string PLAYER =
    "<html><script>one()</script><p>x</p><script type=\"text/javascript\" nonce=\"n\">two()"
    "</script><script src=\"p.js\"></script><script>\nthree()\n</script></html>";

class AssetTableModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random number plus the test name keeps separate tests and concurrent runs from sharing a
    // folder.
    root_ = fs::temp_directory_path() /
            ("embed-assets-" + std::to_string(std::random_device{}()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& relative, std::string_view content) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(content.data(), content.size());
  }

  fs::path root_;
};

// Reports a failed decompression and returns an empty string, so the comparison that follows fails
// instead of reading a missing value.
std::string decompressed(const AssetTableModel& model, const StoredFile& file) {
  Result<std::vector<std::uint8_t>> bytes = brotli_decompress(model.streams.at(file.stream));
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST_F(AssetTableModelTest, KeysStreamsAndPageHashes) {
  // 70000 bytes exceed one 64 KiB decoder chunk, so the round trip crosses chunks. Each byte
  // depends only on i modulo 251, so the data repeats and its stream must come out smaller.
  std::string binary(70000, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7919 % 251);
  write("index.html", SHELL);
  write("(tabs)/live.html", SHELL);
  write("live.html", SHELL);
  write("assets/p2p/player.00ff.html", PLAYER);
  write("assets/deep/er/font.ttf", binary);
  write("_expo/.routes.json", "{\"redirects\":[]}");
  write("empty.txt", "");
  write("plain.html", "<html>no scripts</html>");

  Result<AssetTableModel> model = build_asset_table(root_);
  ASSERT_TRUE(model.ok()) << model.error();

  std::vector<std::string> keys;
  for (const StoredFile& file : model->files) keys.push_back(file.key);
  // Keys sort bytewise: "(" before "_" before lowercase letters.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"/(tabs)/live.html", "/_expo/.routes.json",
                                      "/assets/deep/er/font.ttf", "/assets/p2p/player.00ff.html",
                                      "/empty.txt", "/index.html", "/live.html", "/plain.html"}));

  // Three identical shells, six distinct contents.
  EXPECT_EQ(model->streams.size(), 6u);
  EXPECT_EQ(model->files[0].stream, model->files[5].stream);
  EXPECT_EQ(model->files[0].stream, model->files[6].stream);
  EXPECT_EQ(decompressed(*model, model->files[0]), SHELL);
  EXPECT_EQ(decompressed(*model, model->files[2]), binary);
  EXPECT_EQ(decompressed(*model, model->files[4]), "");
  EXPECT_LT(model->streams[model->files[2].stream].size(), binary.size());

  const std::string start = sha256_hash_source("start();");
  // plain.html has no inline script, and the routes and font files are not .html, so four pages
  // remain, in key order.
  ASSERT_EQ(model->pages.size(), 4u);
  EXPECT_EQ(model->pages[0].key, "/(tabs)/live.html");
  EXPECT_EQ(model->pages[0].sources, std::vector<std::string>{start});
  EXPECT_EQ(model->pages[1].key, "/assets/p2p/player.00ff.html");
  EXPECT_EQ(model->pages[1].sources,
            (std::vector<std::string>{sha256_hash_source("one()"), sha256_hash_source("two()"),
                                      sha256_hash_source("\nthree()\n")}));
  EXPECT_EQ(model->pages[2].key, "/index.html");
  EXPECT_EQ(model->pages[3].key, "/live.html");
}

TEST_F(AssetTableModelTest, UnreadableInputIsAnError) {
  // A missing path and a regular file both fail the folder check; the message text is checked only
  // for the file.
  EXPECT_FALSE(build_asset_table(root_ / "missing").ok());
  write("file", "x");
  Result<AssetTableModel> model = build_asset_table(root_ / "file");
  ASSERT_FALSE(model.ok());
  EXPECT_NE(model.error().find("not a readable folder"), std::string::npos) << model.error();
}

}  // namespace
}  // namespace nuvra::webview::embed
