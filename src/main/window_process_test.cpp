/*
 * Checks that the window-process builder carries every part: updater, command handler, setup,
 * window-event hook and page API. It then runs that page API against a fake page host to check
 * that it registers the bridge message handler and a single start script naming "__NUVRA__".
 */
#include "main/window_process.h"

#include <gtest/gtest.h>

#include <string>

#include "webview/bridge_script.h"
#include "webview/fake_page_host_test_support.h"

namespace nuvra::main {
namespace {

// Each missing part fails separately; the messages name the effect of the missing updater and page
// API.
TEST(WindowProcessBuilder, HasEveryPartTheWindowNeeds) {
  const webview::Builder builder = window_process_builder();
  const webview::ApplicationParts& parts = builder.parts();
  EXPECT_TRUE(parts.updater) << "update_install would have no updater";
  EXPECT_TRUE(parts.command_handler);
  EXPECT_TRUE(parts.setup);
  EXPECT_TRUE(parts.window_event);
  ASSERT_TRUE(parts.page_api) << "the page would have no bridge to the host";
}

// Runs the page API with an empty application context. It expects the bridge message handler to be
// registered and exactly one start script that contains the quoted "__NUVRA__".
TEST(WindowProcessBuilder, ItsPageApiGivesThePageTheKeyedBridge) {
  const webview::Builder builder = window_process_builder();
  const webview::ApplicationParts& parts = builder.parts();
  ASSERT_TRUE(parts.page_api);
  webview::testing::FakePageHost page;
  ASSERT_TRUE(parts.page_api(page, parts.command_handler, webview::ApplicationContext{}).ok());
  EXPECT_TRUE(page.handlers.contains(std::string(webview::BRIDGE_MESSAGE_HANDLER)));
  ASSERT_EQ(page.start_scripts.size(), 1u);
  EXPECT_NE(page.start_scripts[0].find("\"__NUVRA__\""), std::string::npos);
}

}  // namespace
}  // namespace nuvra::main
