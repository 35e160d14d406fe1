/*
 * Tests ApplicationCore's ordering rules and the refusals of check_context. NoWindows and
 * DummyWindow give the minimal AppHandle and Window the core passes through. The updater and the
 * hooks append to a shared log, so the tests can compare call order. valid_context returns a
 * context that passes check_context, and each bad case breaks one field of it.
 */
#include "webview/application_core.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace nuvra::webview {
namespace {

using ::testing::ElementsAre;

// Every lookup returns nullptr; the tests here only hand this object on to the parts.
class NoWindows final : public AppHandle {
 public:
  Window* get_window(std::string_view) override { return nullptr; }
};

class RecordingUpdater final : public Component {
 public:
  explicit RecordingUpdater(std::vector<std::string>* log) : log_(log) {}
  // Logging the product name shows that start receives the core's context.
  void start(AppHandle&, const ApplicationContext& context) override {
    log_->push_back("updater:" + context.identity.product_name);
  }

 private:
  std::vector<std::string>* log_;
};

// Empty tables are enough, since check_context asks only for a non-null assets pointer.
const AssetProvider EMPTY_ASSETS({}, {});

ApplicationContext valid_context() {
  ApplicationContext context;
  context.identity.product_name = "NUVRA";
  context.window.label = "main";
  context.window.page = "index.html";
  context.window.inner_size = {1280, 720};
  context.assets = &EMPTY_ASSETS;
  return context;
}

TEST(ApplicationCoreTest, UpdaterStartsBeforeTheSetupHookWhichRunsOnce) {
  std::vector<std::string> log;
  ApplicationParts parts;
  parts.updater = std::make_shared<RecordingUpdater>(&log);
  parts.setup = [&](AppHandle&) { log.push_back("setup"); };
  ApplicationCore core(std::move(parts), valid_context());
  NoWindows app;
  core.loop_ready(app);
  // The second call must add nothing to the log.
  core.loop_ready(app);
  EXPECT_THAT(log, ElementsAre("updater:NUVRA", "setup"));
}

// Every query fails and every action succeeds without effect; only label is read, by the
// window-event hook.
class DummyWindow final : public Window {
 public:
  const std::string& label() const override { return name_; }
  Result<std::optional<Monitor>> current_monitor() const override { return Error{"-"}; }
  Result<PhysicalSize> outer_size() const override { return Error{"-"}; }
  Result<PhysicalSize> inner_size() const override { return Error{"-"}; }
  Result<double> scale_factor() const override { return Error{"-"}; }
  Result<bool> is_maximized() const override { return Error{"-"}; }
  Result<bool> is_fullscreen() const override { return Error{"-"}; }
  Status set_size(LogicalSize) override { return Ok{}; }
  Status center() override { return Ok{}; }
  Status show() override { return Ok{}; }
  Status set_focus() override { return Ok{}; }
  Status unmaximize() override { return Ok{}; }
  Status set_fullscreen(bool) override { return Ok{}; }
  Status minimize() override { return Ok{}; }
  Status close() override { return Ok{}; }
  Status start_dragging() override { return Ok{}; }
  Status set_zoom(double) override { return Ok{}; }

 private:
  std::string name_ = "main";
};

TEST(ApplicationCoreTest, WindowEventsReachTheHookOnlyAfterSetup) {
  std::vector<std::string> log;
  ApplicationParts parts;
  parts.setup = [&](AppHandle&) { log.push_back("setup"); };
  parts.window_event = [&](AppHandle&, Window& window, const WindowEvent& event) {
    log.push_back(window.label() + ":" + std::to_string(event.size.width));
  };
  ApplicationCore core(std::move(parts), valid_context());
  NoWindows app;
  DummyWindow window;
  // This event arrives before loop_ready and is dropped, so "main:640" must never appear.
  core.window_event(app, window, {WindowEvent::Kind::resized, {640, 360}});
  core.loop_ready(app);
  core.window_event(app, window, {WindowEvent::Kind::resized, {1600, 900}});
  EXPECT_THAT(log, ElementsAre("setup", "main:1600"));
}

struct BadContext {
  const char* name;
  void (*spoil)(ApplicationContext&);
};

class CheckContextTest : public ::testing::TestWithParam<BadContext> {};

TEST_P(CheckContextTest, RefusesAContextThatCannotMakeAWindow) {
  ApplicationContext context = valid_context();
  // Asserting first guarantees that the failure checked below comes from the spoiled field and not
  // from the base context.
  ASSERT_TRUE(check_context(context).ok());
  GetParam().spoil(context);
  EXPECT_FALSE(check_context(context).ok());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckContextTest,
    ::testing::Values(
        BadContext{"no_assets", [](ApplicationContext& c) { c.assets = nullptr; }},
        BadContext{"no_label", [](ApplicationContext& c) { c.window.label.clear(); }},
        BadContext{"no_page", [](ApplicationContext& c) { c.window.page.clear(); }},
        BadContext{"zero_width", [](ApplicationContext& c) { c.window.inner_size.width = 0; }},
        BadContext{"nan_height",
                   [](ApplicationContext& c) { c.window.inner_size.height = std::nan(""); }},
        BadContext{"infinite_width",
                   [](ApplicationContext& c) { c.window.inner_size.width = INFINITY; }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nuvra::webview
