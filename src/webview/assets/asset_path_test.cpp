/*
 * Checks how asset_path_from_request decodes and trims edge cases, and the order of
 * resolve_asset's fallbacks against a small sorted table. Every request that matches nothing must
 * still land on "/index.html", and a missing root index is the only way to get nullptr.
 */
#include "webview/assets/asset_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace nuvra::webview {
namespace {

TEST(AssetPathFromRequest, DecodesAndTrimsOneSlashEachSide) {
  struct Case {
    std::string_view request;
    std::string_view path;
  };
  const Case cases[] = {
      {"", "index.html"},
      {"/", "index.html"},
      {"//", "index.html"},
      {"/live", "live"},
      {"/live/", "live"},
      {"/live//", "live/"},
      {"//live", "/live"},
      {"/(tabs)/search", "(tabs)/search"},
      {"/detail/%5Bid%5D.html", "detail/[id].html"},
      {"/a%2Fb", "a/b"},
      {"/%2F", "/"},
      {"/%2f%2F", "//"},
      {"/caf%C3%A9", "caf\xc3\xa9"},
      {"/%zz", "%zz"},
      {"/%4", "%4"},
      {"/%", "%"},
      {"/100%", "100%"},
      {"/a%00b", std::string_view("a\0b", 3)},
      {"/%252F", "%2F"},
      {"/+not-found.html", "+not-found.html"},
      {"/a b", "a b"},
      {"\\..\\x", "\\..\\x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(asset_path_from_request(c.request), c.path) << "request " << c.request;
  }
}

// Data pointers are never read by resolution, only keys.
constexpr std::array ASSETS = std::to_array<EmbeddedAsset>({
    {"/(tabs)/live.html", nullptr, 0},
    {"/(tabs)/search.html", nullptr, 0},
    {"/_expo/.routes.json", nullptr, 0},
    {"/detail/[id].html", nullptr, 0},
    {"/docs/index.html", nullptr, 0},
    {"/index.html", nullptr, 0},
    {"/live.html", nullptr, 0},
});
constexpr AssetProvider PROVIDER{ASSETS, {}};

TEST(ResolveAsset, TriesKeyThenHtmlThenFolderIndexThenRootIndex) {
  // Lookups are binary searches, so an unsorted table would make them miss.
  ASSERT_TRUE(std::is_sorted(ASSETS.begin(), ASSETS.end(),
                             [](const auto& a, const auto& b) { return a.key < b.key; }));
  struct Case {
    std::string_view request;
    std::string_view key;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/live", "/live.html"},
      {"/live/", "/live.html"},
      {"/live.html", "/live.html"},
      {"/(tabs)/search", "/(tabs)/search.html"},
      {"/%28tabs%29/live", "/(tabs)/live.html"},
      {"/_expo/.routes.json", "/_expo/.routes.json"},
      {"/detail/abc", "/index.html"},
      {"/detail/[id]", "/detail/[id].html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/LIVE", "/index.html"},
      {"/live?x=1", "/index.html"},
      {"/../index.html", "/index.html"},
      {"/./live", "/index.html"},
      {"//live", "/index.html"},
      {"/live%00", "/index.html"},
      {"\\live", "/index.html"},
      {"/%", "/index.html"},
      {"/%E0%A4%A", "/index.html"},
  };
  for (const Case& c : cases) {
    const EmbeddedAsset* asset = resolve_asset(PROVIDER, asset_path_from_request(c.request));
    ASSERT_NE(asset, nullptr) << c.request;
    EXPECT_EQ(asset->key, c.key) << "request " << c.request;
  }
}

TEST(ResolveAsset, VeryLongPathFallsBackToIndex) {
  // 1 << 20 is 1048576 letters; the trailing "%" is an invalid escape and is kept.
  const std::string request = "/" + std::string(1 << 20, 'a') + "%";
  const EmbeddedAsset* asset = resolve_asset(PROVIDER, asset_path_from_request(request));
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->key, "/index.html");
}

TEST(ResolveAsset, NothingWithoutRootIndex) {
  constexpr std::array ONLY_LIVE = std::to_array<EmbeddedAsset>({{"/live.html", nullptr, 0}});
  const AssetProvider provider{ONLY_LIVE, {}};
  // Without "/index.html" the last fallback fails, but a direct hit still resolves.
  EXPECT_EQ(resolve_asset(provider, "detail/abc"), nullptr);
  ASSERT_NE(resolve_asset(provider, "live"), nullptr);
}

}  // namespace
}  // namespace nuvra::webview
