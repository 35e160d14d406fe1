// What the fixture folder's generated table must hold beyond the general checks.
#include <gtest/gtest.h>

#include <vector>

#include "webview/assets/embedded_assets.h"
#include "webview/assets/page_csp.h"

namespace nuvra::webview {
namespace {

// Collects the hash texts listed for a page, failing the test for any that is not a script hash.
std::vector<std::string_view> sources_of(std::string_view key) {
  std::vector<std::string_view> sources;
  for (const CspHashSource& source : embedded_assets().page_hash_sources(key)) {
    EXPECT_EQ(source.kind, CspHashKind::script);
    sources.push_back(source.source);
  }
  return sources;
}

// Each route shell lists only the start script's hash; the player page lists three, in the order
// its scripts appear.
TEST(FixtureTable, PageHashesInDocumentOrder) {
  const std::vector<std::string_view> shell{START_SCRIPT_HASH_SOURCE};
  EXPECT_EQ(sources_of("/index.html"), shell);
  EXPECT_EQ(sources_of("/live.html"), shell);
  EXPECT_EQ(sources_of("/(tabs)/live.html"), shell);
  EXPECT_EQ(sources_of("/detail/[id].html"), shell);
  EXPECT_EQ(
      sources_of("/assets/p2p/player.0123456789abcdef0123456789abcdef.html"),
      (std::vector<std::string_view>{"'sha256-J2WuuOWPQ/4tE3Z2j9XUoTsOyAQ1JPt5H9wXkGk2IIA='",
                                     "'sha256-IgevWM3MQ2EhgxZo0oSwKP1V6LXLzp4wAYolvuzRhZs='",
                                     "'sha256-DIm7WJS6ZKDYe5qFLPy+h4JFI9Bol5QmYC57mt3Fb00='"}));
  // Five is the number of pages named above, so no other fixture page may carry hashes.
  EXPECT_EQ(embedded_assets().page_hashes().size(), 5u);
}

TEST(FixtureTable, RoutesAnswerAsTheInterfaceExpects) {
  struct Case {
    std::string_view request;
    std::string_view key;
    std::string_view type;
  };
  // "/live/" and "/(tabs)/live" reach their .html files, "/detail/abc" has no file and answers
  // with /index.html, and escapes.bin must answer image/png although its name ends in .bin. The
  // last request is decoded once: %25 gives '%' and %20 a space, and the resulting "%41" stays as
  // it is.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"/live/", "/live.html", "text/html"},
      {"/(tabs)/live", "/(tabs)/live.html", "text/html"},
      {"/detail/abc", "/index.html", "text/html"},
      {"/_expo/.routes.json", "/_expo/.routes.json", "application/json"},
      {"/assets/bin/escapes.bin", "/assets/bin/escapes.bin", "image/png"},
      {"/a%2541%20b.txt", "/a%41 b.txt", "text/plain"},
  };
  for (const Case& c : cases) {
    Result<ServedAsset> served = serve_asset(embedded_assets(), c.request, "o", page_csp());
    ASSERT_TRUE(served.ok()) << c.request;
    EXPECT_EQ(served->key, c.key) << c.request;
    EXPECT_EQ(served->headers.at(1).second, c.type) << c.request;
  }
}

}  // namespace
}  // namespace nuvra::webview
