// What the exported interface's table must hold for the window to start.
#include <gtest/gtest.h>

#include "webview/assets/embedded_assets.h"
#include "webview/assets/page_csp.h"

namespace nuvra::webview {
namespace {

TEST(AppTable, RootShellRunsOnlyTheStartScript) {
  const auto sources = embedded_assets().page_hash_sources("/index.html");
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].source, START_SCRIPT_HASH_SOURCE);

  Result<ServedAsset> served = serve_asset(embedded_assets(), "/", "o", page_csp());
  ASSERT_TRUE(served.ok()) << served.error();
  EXPECT_EQ(served->key, "/index.html");
  EXPECT_EQ(served->headers.at(1).second, "text/html");
  EXPECT_EQ(served->headers.at(2).second, page_csp());
}

}  // namespace
}  // namespace nuvra::webview
