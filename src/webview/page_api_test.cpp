/*
 * Drives the page API through a fake page host: each test posts JSON to the registered bridge
 * handler, drains the GLib main context so posted answers arrive, and reads back the settle calls
 * sent to the page. The fixture installs the API per test, lifts the bridge key out of the start
 * script, and answers commands through a handler whose behaviour depends on the command name.
 */
#include "webview/page_api.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "webview/bridge_script.h"
#include "webview/fake_page_host_test_support.h"

namespace nuvra::webview {
namespace {

using nlohmann::json;
using testing::FakePageHost;

// Answers from the command handler go through the default main context.
void run_posted_tasks() {
  // A non-blocking iteration returns true while it dispatched something, so the loop stops once no
  // posted task is ready.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

class PageApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Grants only the two fullscreen window functions, and only on the window labelled main, so
    // every other window function must be refused.
    context_.capability = Capability{"default", {}};
    for (const char* command : {"window:set_fullscreen", "window:is_fullscreen"}) {
      context_.capability.permissions.push_back({command, WindowPattern::exact("main")});
    }
    ASSERT_TRUE(install_page_api(page_, handler(), context_).ok());
    ASSERT_EQ(page_.start_scripts.size(), 1u);
    // The key is the first JSON string in the script.
    const std::string& script = page_.start_scripts[0];
    // 13 is the length of the searched text up to and including the opening quote; the key is the
    // 20 characters after it.
    const auto at = script.find("const KEY = \"") + 13;
    key_ = script.substr(at, 20);
  }

  CommandHandler handler() {
    // Records each command name first, so tests can show refused messages never got here. throws
    // escapes as an exception, silent drops its call unanswered, later is kept unanswered, keep is
    // kept after being answered, and anything else echoes its arguments.
    return [this](std::shared_ptr<Invocation> call) {
      commands_.push_back(call->command());
      if (call->command() == "throws") throw std::runtime_error("broken");
      if (call->command() == "silent") return;  // dropped without an answer
      if (call->command() == "later") {
        kept_ = call;
        return;
      }
      if (call->command() == "keep") {
        kept_ = call;
        call->resolve(nullptr);
        return;
      }
      call->resolve(call->args());
    };
  }

  void post(const json& message) {
    page_.handlers.at(std::string(BRIDGE_MESSAGE_HANDLER))(message.dump());
    run_posted_tasks();
  }

  json message(std::uint64_t id, std::string kind, std::string cmd, json args) const {
    return json{{"key", key_},  {"page", "P"},           {"id", id},
                {"kind", kind}, {"cmd", std::move(cmd)}, {"args", std::move(args)}};
  }

  // The settle answers the page received, parsed.
  std::vector<json> answers() const {
    std::vector<json> out;
    const std::string prefix = "globalThis.__NUVRA_INTERNALS__.settle(";
    for (const std::string& script : page_.evaluated) {
      // Only scripts starting with the settle call count; cutting the prefix and the last two
      // characters leaves the JSON argument.
      if (script.rfind(prefix, 0) != 0) continue;
      out.push_back(json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2)));
    }
    return out;
  }

  FakePageHost page_;
  ApplicationContext context_;
  std::vector<std::string> commands_;
  std::string key_;
  std::shared_ptr<Invocation> kept_;
};

TEST_F(PageApiTest, InstallsTheScriptWithAFreshKeyAndOneHandler) {
  EXPECT_EQ(key_.size(), 20u);
  EXPECT_EQ(page_.start_scripts[0].find("@KEY@"), std::string::npos);
  // A second install on the same page fails because the message handler name is already
  // registered.
  EXPECT_FALSE(install_page_api(page_, handler(), context_).ok()) << "the handler name is taken";
}

TEST_F(PageApiTest, TheScriptPostsThroughTheWebViewsOwnCall) {
  const std::string& script = page_.start_scripts[0];
  // The fake host's post expression is fakePost(name), so finding it shows the script posts
  // through message_post_expression.
  EXPECT_NE(script.find("const post = (fakePost(\"" + std::string(BRIDGE_MESSAGE_HANDLER) + "\"))"),
            std::string::npos);
  EXPECT_EQ(script.find("webkit"), std::string::npos);
}

TEST_F(PageApiTest, ACallIsAnsweredOnceWithItsValue) {
  post(message(5, "invoke", "echo", {{"a", "ç"}}));
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_EQ(answers()[0], (json{{"page", "P"}, {"id", 5}, {"ok", true}, {"value", {{"a", "ç"}}}}));
}

TEST_F(PageApiTest, WrongKeysNeverReachTheHandlerAndAreNotAnswered) {
  json forged = message(1, "invoke", "echo", json::object());
  // First a forged key, then no key at all; neither reaches the handler nor gets an answer.
  forged["key"] = "00000000000000000000";
  post(forged);
  forged.erase("key");
  post(forged);
  EXPECT_TRUE(commands_.empty());
  EXPECT_TRUE(page_.evaluated.empty());
}

TEST_F(PageApiTest, MalformedCallsWithAnIdAreAnsweredOnceAndOthersDropped) {
  // An unknown kind and an array as arguments still yield a page and id, so each gets one failure
  // answer; non-JSON text and a deep bracket run yield no id and are dropped.
  post(message(2, "eval", "echo", json::object()));
  post(message(3, "invoke", "echo", json::array()));
  page_.handlers.at(std::string(BRIDGE_MESSAGE_HANDLER))("not json");
  page_.handlers.at(std::string(BRIDGE_MESSAGE_HANDLER))(std::string(100000, '['));
  run_posted_tasks();
  EXPECT_TRUE(commands_.empty());
  const auto got = answers();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["id"], 2);
  EXPECT_EQ(got[0]["ok"], false);
  EXPECT_EQ(got[1]["id"], 3);
  EXPECT_TRUE(got[1]["value"].is_string());
}

TEST_F(PageApiTest, HandlersThatThrowOrDropTheCallStillAnswer) {
  // The exception becomes a rejection carrying its message, and the dropped call still yields a
  // failure answer for id 7.
  post(message(6, "invoke", "throws", json::object()));
  post(message(7, "invoke", "silent", json::object()));
  const auto got = answers();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["value"], "command failed: broken");
  EXPECT_EQ(got[1]["id"], 7);
  EXPECT_EQ(got[1]["ok"], false);
}

TEST_F(PageApiTest, AnAnswerNeverReachesAPageOfAnotherOrigin) {
  // The kept command is answered only after the page moved to another origin, so its answer must
  // not be delivered.
  post(message(10, "invoke", "later", json::object()));
  page_.uri = "https://example.com/";
  kept_->resolve("secret");
  kept_.reset();
  run_posted_tasks();
  EXPECT_TRUE(answers().empty());
}

TEST_F(PageApiTest, PagesOutsideTheApplicationAreRefused) {
  // Both an invoke and a window message from a foreign page are refused before the handler or
  // window is touched.
  page_.uri = "https://example.com/";
  post(message(8, "invoke", "echo", json::object()));
  post(message(9, "window", "set_fullscreen", {{"fullscreen", true}}));
  EXPECT_TRUE(commands_.empty());
  EXPECT_TRUE(page_.main_window.calls.empty());
  for (const json& answer : answers()) EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answers().size(), 2u);
}

TEST_F(PageApiTest, WindowFunctionsGoThroughTheCapability) {
  // set_size is outside the capability, so only set_fullscreen reaches the window, and window
  // functions never pass through the command handler.
  post(message(10, "window", "set_fullscreen", {{"fullscreen", true}}));
  post(message(11, "window", "set_size", {{"size", {{"width", 1}, {"height", 1}}}}));
  EXPECT_EQ(page_.main_window.calls, std::vector<std::string>{"set_fullscreen(true)"});
  const auto got = answers();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["ok"], true);
  EXPECT_EQ(got[1]["ok"], false);
  EXPECT_EQ(got[1]["value"], "window:set_size not allowed on window main");
  EXPECT_TRUE(commands_.empty());
}

TEST_F(PageApiTest, TheArgumentsOfAnAnsweredCallAreWiped) {
  // The handler keeps the call after resolving it; reading the argument back then gives an empty
  // string.
  post(message(12, "invoke", "keep", {{"key", "nuvra.device.token"}, {"value", "s3cret"}}));
  ASSERT_NE(kept_, nullptr);
  EXPECT_EQ(kept_->args()["value"], "");
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_EQ(answers()[0]["ok"], true);
}

TEST(PageApiLifetime, AnswersThatArriveAfterTheWindowIsGoneAreDropped) {
  auto page = std::make_unique<FakePageHost>();
  std::shared_ptr<Invocation> running;
  const CommandHandler commands = [&](std::shared_ptr<Invocation> call) { running = call; };
  ApplicationContext context;
  ASSERT_TRUE(install_page_api(*page, commands, context).ok());
  const std::string& script = page->start_scripts.at(0);
  const std::string key = script.substr(script.find("const KEY = \"") + 13, 20);
  page->handlers.at(std::string(BRIDGE_MESSAGE_HANDLER))(
      json{{"key", key}, {"page", "P"}, {"id", 1}, {"kind", "invoke"}, {"cmd", "slow"}}.dump());
  ASSERT_NE(running, nullptr);

  // Destroying the fake page destroys its handler map and the page API it held; the late answer
  // must then be dropped.
  page.reset();
  running->resolve("late");
  running.reset();
  run_posted_tasks();  // must not touch the destroyed page
}

}  // namespace
}  // namespace nuvra::webview
