/*
 * Tests serve_asset over a small in-memory table: the fixture compresses each distinct text once,
 * points every key at its shared stream and lists per-page script hashes. Each test then serves a
 * request path and checks the answering key, the body, the header order or the error. streams_
 * must be filled before assets_ takes pointers into it, and the damaged stream comes from
 * shortening one asset's recorded size, not its bytes.
 */
#include "webview/assets/asset_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "webview/assets/page_csp.h"

namespace nuvra::webview {
namespace {

// Expected back verbatim in the first header.
constexpr std::string_view ORIGIN = "nuvra://localhost";
constexpr std::string_view SHELL =
    "<!DOCTYPE html><html><head><script type=\"module\">globalThis.__EXPO_ROUTER_HYDRATE__=true;"
    "</script></head><body></body></html>";
constexpr std::string_view PLAYER = "<!DOCTYPE html><html><script>a()</script></html>";
constexpr std::string_view BUNDLE = "var __BUNDLE_START_TIME__=this.nativePerformanceNow;";
constexpr std::string_view ROUTES = "{\"redirects\":[]}";
// Starts with the PNG signature, and "png" is not in the extension table, so the expected
// image/png can only come from sniffing.
constexpr std::string_view PNG = "\x89PNG\r\n\x1a\n rest";

// The buffer starts at the worst-case bound, and the call shrinks size to the bytes written. A
// failure is recorded without stopping the fixture.
std::vector<std::uint8_t> compress(std::string_view text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(
      BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

std::string text_of(const std::vector<std::uint8_t>& body) { return {body.begin(), body.end()}; }

// A small table shaped like the interface export, built the way the generated one is:
// sorted by key, identical files sharing one stream.
class AssetServer : public ::testing::Test {
 protected:
  AssetServer() {
    const std::map<std::string_view, std::string_view> files = {
        {"/index.html", SHELL},
        {"/(tabs)/live.html", SHELL},
        {"/live.html", SHELL},
        {"/_expo/.routes.json", ROUTES},
        {"/_expo/static/js/web/entry-00ff.js", BUNDLE},
        {"/assets/assets/images/nuvra-icon.00ff.png", PNG},
        {"/assets/assets/p2p/player.00ff.html", PLAYER},
        {"/broken.js", "x"},
    };
    // Maps content to stream index, and try_emplace inserts only unseen content. In key order
    // SHELL first appears at "/(tabs)/live.html" and takes stream 0, which "/index.html" and
    // "/live.html" reuse, so eight keys share six streams.
    std::map<std::string_view, std::size_t> stream_of;
    for (const auto& [key, content] : files) {
      auto [it, added] = stream_of.try_emplace(content, streams_.size());
      if (added) streams_.push_back(compress(content));
      const auto& stream = streams_[it->second];
      // A later push_back may move the inner vectors, but a moved vector keeps its buffer, so this
      // pointer stays valid.
      assets_.push_back({key, stream.data(), stream.size()});
    }
    // Drop the end of one stream so its decompression fails.
    std::find_if(assets_.begin(), assets_.end(), [](const EmbeddedAsset& asset) {
      return asset.key == "/broken.js";
    })->size -= 1;
    // Pushed in ascending key order, matching assets_.
    pages_.push_back({"/(tabs)/live.html", SHELL_SOURCES});
    pages_.push_back({"/assets/assets/p2p/player.00ff.html", PLAYER_SOURCES});
    pages_.push_back({"/index.html", SHELL_SOURCES});
    pages_.push_back({"/live.html", SHELL_SOURCES});
  }

  Result<ServedAsset> serve(std::string_view path) {
    return serve_asset(AssetProvider{assets_, pages_}, path, ORIGIN, page_csp());
  }

  static constexpr std::array<CspHashSource, 1> SHELL_SOURCES{
      {{CspHashKind::script, START_SCRIPT_HASH_SOURCE}}};
  // Expected after the start-script hash, in this order, in the player's script-src.
  static constexpr std::array<CspHashSource, 2> PLAYER_SOURCES{
      {{CspHashKind::script, "'sha256-one'"}, {CspHashKind::script, "'sha256-two'"}}};

  std::vector<std::vector<std::uint8_t>> streams_;
  std::vector<EmbeddedAsset> assets_;
  std::vector<PageScriptHashes> pages_;
};

TEST_F(AssetServer, AnswersEveryPathWithBodyTypeAndHeaders) {
  struct Case {
    std::string_view request;
    std::string_view key;
    std::string_view body;
    std::string_view type;
  };
  // Unknown routes and a path climbing out of the root are expected to fall back to "/index.html",
  // as are "/" and the empty path.
  const Case cases[] = {
      {"/", "/index.html", SHELL, "text/html"},
      {"", "/index.html", SHELL, "text/html"},
      {"/live", "/live.html", SHELL, "text/html"},
      {"/live/", "/live.html", SHELL, "text/html"},
      {"/(tabs)/live", "/(tabs)/live.html", SHELL, "text/html"},
      {"/detail/abc", "/index.html", SHELL, "text/html"},
      {"/_expo/.routes.json", "/_expo/.routes.json", ROUTES, "application/json"},
      {"/_expo/static/js/web/entry-00ff.js", "/_expo/static/js/web/entry-00ff.js", BUNDLE,
       "text/javascript"},
      {"/assets/assets/images/nuvra-icon.00ff.png", "/assets/assets/images/nuvra-icon.00ff.png",
       PNG, "image/png"},
      // The type follows the request path, not the key that answered it.
      {"/missing.json", "/index.html", SHELL, "text/html"},
      {"/missing.svg", "/index.html", SHELL, "image/svg+xml"},
      {"/../../etc/passwd", "/index.html", SHELL, "text/html"},
  };
  for (const Case& c : cases) {
    Result<ServedAsset> served = serve(c.request);
    ASSERT_TRUE(served.ok()) << c.request << ": " << served.error();
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->key, c.key) << c.request;
    EXPECT_EQ(text_of(served->body), c.body) << c.request;
    ASSERT_GE(served->headers.size(), 2u);
    EXPECT_EQ(served->headers[0], (std::pair<std::string, std::string>{
                                      "Access-Control-Allow-Origin", std::string(ORIGIN)}));
    EXPECT_EQ(served->headers[1],
              (std::pair<std::string, std::string>{"Content-Type", std::string(c.type)}));
    // The policy header follows the answering key: "/missing.svg" is served from "/index.html", so
    // it gets three headers while typed image/svg+xml.
    const bool html = c.key.ends_with(".html");
    ASSERT_EQ(served->headers.size(), html ? 3u : 2u) << c.request;
    if (html) {
      EXPECT_EQ(served->headers[2].first, "Content-Security-Policy");
    }
  }
}

TEST_F(AssetServer, PagePolicyCarriesThatPagesHashes) {
  Result<ServedAsset> shell = serve("/live");
  ASSERT_TRUE(shell.ok());
  // The shell's only source is the start-script hash, and its policy is expected to equal
  // page_csp() unchanged.
  EXPECT_EQ(shell->headers[2].second, page_csp());

  Result<ServedAsset> player = serve("/assets/assets/p2p/player.00ff.html");
  ASSERT_TRUE(player.ok());
  const std::string& policy = player->headers[2].second;
  EXPECT_NE(policy.find("; script-src 'self' " + std::string(START_SCRIPT_HASH_SOURCE) +
                        " 'sha256-one' 'sha256-two'; "),
            std::string::npos)
      << policy;
  EXPECT_NE(policy.find("; style-src 'self' 'unsafe-inline'; "), std::string::npos) << policy;
}

// Both keys map to stream 0 in the fixture.
TEST_F(AssetServer, AliasesServeIdenticalBodies) {
  Result<ServedAsset> alias = serve("/live.html");
  Result<ServedAsset> shell = serve("/(tabs)/live.html");
  ASSERT_TRUE(alias.ok() && shell.ok());
  EXPECT_EQ(alias->body, shell->body);
}

TEST_F(AssetServer, DamagedStreamIsAnError) {
  // One byte short, the stream leaves the decoder wanting more input, and the expected text is
  // what brotli_decompress returns then.
  Result<ServedAsset> served = serve("/broken.js");
  ASSERT_FALSE(served.ok());
  EXPECT_EQ(served.error(), "brotli: truncated stream");
}

TEST(AssetServerWithoutIndex, UnknownPathIsAnError) {
  // With no assets, "/" still resolves to the index key, which the error names.
  const AssetProvider empty{{}, {}};
  Result<ServedAsset> served = serve_asset(empty, "/", ORIGIN, page_csp());
  ASSERT_FALSE(served.ok());
  EXPECT_EQ(served.error(), "asset not found: /index.html");
}

}  // namespace
}  // namespace nuvra::webview
