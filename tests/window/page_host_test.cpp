// The GTK backend in this process, under a private X server: what the page script API
// is built on (document-start scripts, script messages, evaluating script, posting from
// other threads) and the window operations that only a real window manager can answer.
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <thread>

#include "rig/temp_folder.h"
#include "rig/x_server.h"
#include "webview/application.h"
#include "webview/assets/embedded_assets.h"
#include "webview/event_loop.h"

// GTK, WebKitGTK and the libraries under them keep caches until exit; the sanitizer
// build takes its scoped suppressions from this file (read only under LeakSanitizer).
extern "C" const char* __lsan_default_options() {
  return "suppressions=" NUVRA_WINDOW_LSAN_SUPPRESSIONS ":fast_unwind_on_malloc=0";
}

namespace nuvra::webview {
namespace {

using x_rig::XServer;

// One step of a scenario: an action, then a condition that must hold before the next.
struct Step {
  std::function<void(AppHandle&)> action;
  std::function<bool(AppHandle&)> done;
};

// Runs the steps from the setup hook on, polling each condition every 20 ms, and closes
// the window after the last; a step that does not finish within 30 s fails the scenario
// and closes the window at once.
class Scenario {
 public:
  explicit Scenario(std::deque<Step> steps) : steps_(std::move(steps)) {}

  void start(AppHandle& app) {
    app_ = &app;
    g_timeout_add(20, &Scenario::tick, this);
    begin_step();
  }
  bool finished() const { return steps_.empty(); }
  std::string failure;

 private:
  void begin_step() {
    deadline_ = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    if (!steps_.empty()) steps_.front().action(*app_);
  }
  static gboolean tick(gpointer data) {
    auto* self = static_cast<Scenario*>(data);
    if (self->steps_.empty()) return G_SOURCE_REMOVE;
    if (self->steps_.front().done(*self->app_)) {
      self->steps_.pop_front();
      if (self->steps_.empty()) {
        if (Window* window = self->app_->get_window("main")) (void)window->close();
        return G_SOURCE_REMOVE;
      }
      self->begin_step();
    } else if (g_get_monotonic_time() > self->deadline_) {
      self->failure = "step " + std::to_string(self->number_of_steps_done()) + " timed out";
      if (Window* window = self->app_->get_window("main")) (void)window->close();
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }
  std::size_t number_of_steps_done() const { return total_ - steps_.size(); }

  std::deque<Step> steps_;
  std::size_t total_ = steps_.size();
  AppHandle* app_ = nullptr;
  gint64 deadline_ = 0;
};

ApplicationContext fixture_context() {
  ApplicationContext context;
  context.identity.product_name = "NUVRA";
  context.identity.identifier = "one.nuvratv.desktop.test";
  context.window.label = "main";
  context.window.page = "index.html";
  context.window.title = "NUVRA";
  context.window.inner_size = {1280, 720};
  context.window.resizable = false;
  context.window.visible = false;
  context.window.centered = true;
  context.assets = &embedded_assets();
  context.page_csp = "default-src 'self'; script-src 'self'";
  return context;
}

TEST(PageHostTest, ScriptsMessagesAndWindowOperationsWorkOnARealWindow) {
  if (const std::string missing = x_rig::missing_prerequisites(); !missing.empty()) {
    NUVRA_RIG_SKIP_OR_FAIL(missing);
  }
  XServer server(1700, 1000);
  // WebKit's helper processes may still be ending when the folder goes; its removal
  // ignores entries that vanish.
  const rig::TempFolder home("nuvra-pagehost");
  ASSERT_FALSE(home.path().empty());
  setenv("DISPLAY", server.display_name().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  setenv("XDG_CACHE_HOME", home.path().c_str(), 1);

  std::vector<std::string> messages;
  PageHost* page = nullptr;
  auto received = [&](const std::string& text) {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  };
  auto main_window = [](AppHandle& app) -> Window& { return *app.get_window("main"); };
  auto inner_is = [&](AppHandle& app, std::uint32_t width, std::uint32_t height) {
    auto size = main_window(app).inner_size();
    return size && size->width == width && size->height == height;
  };
  Scenario scenario({
      // The hidden window already knows the frame the window manager will add, and the
      // document-start script ran in the page despite its policy.
      {[&](AppHandle& app) {
         auto outer = main_window(app).outer_size();
         auto inner = main_window(app).inner_size();
         ASSERT_TRUE(outer && inner);
         EXPECT_EQ(*inner, (PhysicalSize{1280, 720}));
         EXPECT_GT(outer->height, inner->height);
         EXPECT_GE(outer->width, inner->width);
       },
       [&](AppHandle&) { return received(R"({"started":"nuvra://app/"})"); }},
      // Script evaluated from another thread through the event loop answers.
      {[&](AppHandle&) {
         std::thread([&] {
           post_to_event_loop([&] {
             page->evaluate_javascript(
                 "window.webkit.messageHandlers.probe.postMessage(['evaluated', 1])");
           });
         }).join();
       },
       [&](AppHandle&) { return received(R"(["evaluated",1])"); }},
      {[&](AppHandle& app) {
         (void)main_window(app).set_size({1600, 900});
         (void)main_window(app).show();
       },
       [&](AppHandle& app) { return inner_is(app, 1600, 900); }},
      {[&](AppHandle& app) { (void)main_window(app).set_fullscreen(true); },
       [&](AppHandle& app) {
         auto full = main_window(app).is_fullscreen();
         return full && *full && inner_is(app, 1700, 1000);
       }},
      {[&](AppHandle& app) { (void)main_window(app).set_fullscreen(false); },
       [&](AppHandle& app) {
         auto full = main_window(app).is_fullscreen();
         return full && !*full && inner_is(app, 1600, 900);
       }},
      {[&](AppHandle& app) {
         auto monitor = main_window(app).current_monitor();
         ASSERT_TRUE(monitor && monitor->has_value());
         EXPECT_EQ((*monitor)->work_area, (PhysicalSize{1700, 1000}));
         EXPECT_EQ((*monitor)->scale_factor, 1.0);
         EXPECT_TRUE(main_window(app).set_zoom(1.25).ok());
         EXPECT_FALSE(main_window(app).set_zoom(0).ok());
       },
       [](AppHandle&) { return true; }},
  });

  Builder builder;
  builder.setup([&](AppHandle& app) { scenario.start(app); })
      .page_api([&](PageHost& host, const CommandHandler&, const ApplicationContext&) -> Status {
        page = &host;
        host.add_document_start_script(
            "window.webkit.messageHandlers.probe.postMessage({started: location.href});");
        Status added = host.add_message_handler(
            "probe", [&](const std::string& json) { messages.push_back(json); });
        if (!added) return added;
        // A second handler of the same name is refused.
        if (host.add_message_handler("probe", [](const std::string&) {}).ok()) {
          return Error{"a second handler named probe was accepted"};
        }
        return Ok{};
      });
  auto app = std::move(builder).build(fixture_context());
  ASSERT_TRUE(app.ok()) << app.error();
  EXPECT_EQ((*app)->run(), 0);
  EXPECT_EQ(scenario.failure, "");
  EXPECT_TRUE(scenario.finished());
  app->reset();
}

}  // namespace
}  // namespace nuvra::webview
