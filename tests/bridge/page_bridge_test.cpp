// The page script API in a real web view: a fixture page served through the application's
// scheme, the real command handler over a private keyring, and the page driving every
// check through globalThis.__NUVRA__ and reporting back through a second message handler.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "main/capability.h"
#include "main/commands.h"
#include "platform/credential_store.h"
#include "rig/keyring.h"
#include "rig/x_server.h"
#include "webview/application.h"
#include "webview/page_api.h"

// GTK, WebKitGTK and the libraries under them keep caches and singletons until exit.
extern "C" const char* __lsan_default_options() {
  // Hands LeakSanitizer the suppressions file whose path the build defines, so leaks held by those
  // libraries at exit are not reported.
  return "suppressions=" NUVRA_BRIDGE_LSAN_SUPPRESSIONS;
}

extern "C" const char* __ubsan_default_options() {
  // UndefinedBehaviorSanitizer gets its own suppressions file and prints a stack trace with each
  // report.
  return "suppressions=" NUVRA_BRIDGE_UBSAN_SUPPRESSIONS ":print_stacktrace=1";
}

namespace nuvra::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Upper bound for the whole run: a timer sets timed_out and quits the main loop when it passes.
constexpr guint SCENARIO_LIMIT_SECONDS = 60;

// The only page served. It is brotli-compressed below before it becomes an embedded asset.
const std::string FIXTURE_PAGE =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>fixture</title></head>"
    "<body>bridge fixture</body></html>";

// Tells the test when the page is ready for the scenario.
constexpr const char* READY_SCRIPT = R"JS(
document.addEventListener("DOMContentLoaded", () =>
  window.webkit.messageHandlers.testReport.postMessage(JSON.stringify({ name: "ready" })));
)JS";

// Runs in the page once it is ready. Each check posts name, ok and detail to testReport, and
// outcome() turns a rejection into a value so refusals can be checked. The forged part posts
// straight to the bridge handler: a message with a wrong key, one without a key, text that is not
// JSON, a deeply nested bracket string and a deeply nested object. A later secure_get must then
// find nothing stored. A throw is reported as scenario, and done is always posted last.
constexpr const char* SCENARIO = R"JS((async () => {
  const report = (name, ok, detail) => window.webkit.messageHandlers.testReport.postMessage(
      JSON.stringify({ name: name, ok: !!ok, detail: String(detail) }));
  const outcome = async (promise) => {
    try { return { resolved: true, value: await promise }; }
    catch (error) { return { resolved: false, error: error }; }
  };
  const N = globalThis.__NUVRA__;
  try {
    report("internals", typeof globalThis.__NUVRA_INTERNALS__ === "object",
           typeof globalThis.__NUVRA_INTERNALS__);

    const text = "ação à noite — coração ç 😀";
    await N.invoke("secure_set", { key: "nuvra.device.token", value: text });
    const back = await N.invoke("secure_get", { key: "nuvra.device.token" });
    report("secure round trip", back === text, back);

    let r = await outcome(N.invoke("no_such_command", {}));
    report("unknown command", !r.resolved && typeof r.error === "string" &&
           r.error.includes("not found"), r.error);

    r = await outcome(N.invoke("secure_get", {}));
    report("missing argument", !r.resolved && r.error ===
           "invalid args `key` for command `secure_get`: command secure_get missing required key key",
           r.error);

    const late = await N.invoke("http_fetch", { url: "late" });
    report("late answer", late === "late", JSON.stringify(late));

    const channel = new N.Channel();
    const got = [];
    channel.onmessage = (message) => got.push(message.n);
    await N.invoke("update_install", { onProgress: channel });
    report("channel order", got.length === 50 && got.every((n, i) => n === i), got.join(","));

    const bridge = window.webkit.messageHandlers.nuvraBridge;
    bridge.postMessage(JSON.stringify({ key: "00000000000000000000", page: "x", id: 1,
        kind: "invoke", cmd: "secure_set", args: { key: "nuvra.device.mac", value: "forged" } }));
    bridge.postMessage(JSON.stringify({ page: "x", id: 2, kind: "invoke", cmd: "secure_set",
        args: { key: "nuvra.device.mac", value: "forged" } }));
    bridge.postMessage("not json");
    let deep = [];
    for (let i = 0; i < 100000; i++) deep = [deep];
    bridge.postMessage("[".repeat(100000) + "]".repeat(100000));
    bridge.postMessage({ deep: deep });
    const mac = await N.invoke("secure_get", { key: "nuvra.device.mac" });
    report("wrong key refused", mac === null, mac);

    r = await outcome(N.window.setFullscreen(true));
    let full = false;
    for (let i = 0; i < 100 && !full; i++) {
      full = await N.window.isFullscreen();
      if (!full) await new Promise((resolve) => setTimeout(resolve, 50));
    }
    report("full screen allowed", r.resolved && full, r.resolved ? full : r.error);
    await outcome(N.window.setFullscreen(false));

    r = await outcome(N.window.setSize({ width: 10, height: 10 }));
    report("resize refused", !r.resolved && typeof r.error === "string" &&
           r.error.includes("not allowed"), r.error);
    r = await outcome(N.window.setTitle("hacked"));
    report("retitle refused", !r.resolved && typeof r.error === "string" &&
           r.error.includes("not allowed"), r.error);
  } catch (error) {
    report("scenario", false, error);
  }
  report("done", true, "");
})();)JS";

// After the scenario the window leaves the application for a page of another origin.
constexpr const char* LEAVE_APP = R"JS(location.href = "about:blank";)JS";

// Run until the window shows the other page; reports whether that page got the bridge.
constexpr const char* FOREIGN_PROBE = R"JS(
if (location.protocol !== "nuvra:") {
  window.webkit.messageHandlers.testReport.postMessage(JSON.stringify({ name: "foreign page",
      ok: typeof globalThis.__NUVRA__ === "undefined" &&
          typeof globalThis.__NUVRA_INTERNALS__ === "undefined",
      detail: typeof globalThis.__NUVRA__ + " " + typeof globalThis.__NUVRA_INTERNALS__ }));
}
)JS";

// Sizes the buffer to the encoder's worst case for this input, then shrinks it to the size the
// encoder reports through size.
std::vector<std::uint8_t> brotli(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                        text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

class PageBridgeTest : public ::testing::Test {
 protected:
  // Needs a keyring and an X server. When the server cannot start, why_not explains why and is
  // passed to the rig's skip-or-fail macro.
  void SetUp() override {
    NUVRA_RIG_REQUIRE_KEYRING();
    std::string why_not;
    x_ = x_rig::XServer::start({}, why_not);
    if (!x_) {
      NUVRA_RIG_SKIP_OR_FAIL(why_not);
    }
  }

  // Owns the X server for the life of the test.
  std::unique_ptr<x_rig::XServer> x_;
};

TEST_F(PageBridgeTest, ThePageReachesTheHostOnlyThroughTheKeyedBridge) {
  // Static, because the asset entry points into page's bytes and the provider is built from the
  // asset table, so all three must outlive the application run.
  static const std::vector<std::uint8_t> page = brotli(FIXTURE_PAGE);
  static const webview::EmbeddedAsset assets[] = {{"/index.html", page.data(), page.size()}};
  static const webview::AssetProvider provider(assets, {});

  webview::ApplicationContext context;
  context.identity.product_name = "NUVRA";
  context.identity.identifier = "one.nuvratv.desktop.bridgetest";
  context.window.label = "main";
  context.window.page = "index.html";
  context.window.title = "NUVRA";
  context.window.inner_size = {800, 600};
  context.window.resizable = false;
  context.window.visible = true;
  // Restricts the page to its own origin.
  context.page_csp = "default-src 'self'";
  auto capability = main::default_capability();
  ASSERT_TRUE(capability.ok()) << capability.error();
  context.capability = *capability;
  context.assets = &provider;

  main::Runtime runtime(2, 4);
  auto store = platform::make_system_credential_store();
  std::atomic<bool> busy = false;
  // Counts secure_set calls carrying the scenario's forged value that get past the bridge to the
  // command handler; this count must stay zero.
  std::atomic<int> forged_writes = 0;
  main::CommandBodies bodies;
  bodies.http_fetch = [](net::HttpFetchRequest args) -> Result<nlohmann::ordered_json> {
    std::this_thread::sleep_for(300ms);  // answered from a worker, well after the call
    // Echoes the url, so the page's "late" call must resolve with "late".
    return json(args.url);
  };
  // Sends 50 numbered channel messages before resolving, so the page can check that all of them
  // arrive in order before its invoke settles.
  bodies.update_install = [](main::ChannelSender send) -> Result<nlohmann::ordered_json> {
    for (int n = 0; n < 50; ++n) send(json{{"n", n}});
    return json();
  };
  const webview::CommandHandler commands =
      main::make_command_handler({runtime, *store, busy, std::move(bodies)});

  // Set by page_api during build, before the page can post anything, so report can dereference it.
  webview::PageHost* host = nullptr;
  std::map<std::string, json> results;
  bool done = false;
  bool timed_out = false;
  guint probe = 0;
  // Handler for testReport. The page posts JSON text, which may arrive wrapped as a JSON string,
  // so a string is parsed a second time, and anything that is not an object is ignored. "ready"
  // starts the scenario. "done" leaves the application and starts the probe. The foreign page's
  // report ends the main loop, and every other report is stored by name.
  auto report = [&](const std::string& text) {
    json message = json::parse(text, nullptr, false);
    if (message.is_string()) message = json::parse(message.get<std::string>(), nullptr, false);
    if (!message.is_object()) return;
    const std::string name = message.value("name", "");
    if (name == "ready") {
      host->evaluate_javascript(SCENARIO);
    } else if (name == "done") {
      done = true;
      host->evaluate_javascript(LEAVE_APP);
      // Repeats every 100 ms because the navigation may not have finished yet. The probe script
      // reports only once the location has left the application's scheme.
      probe = g_timeout_add(
          100,
          [](gpointer page) -> gboolean {
            static_cast<webview::PageHost*>(page)->evaluate_javascript(FOREIGN_PROBE);
            return G_SOURCE_CONTINUE;
          },
          host);
    } else if (name == "foreign page") {
      results[name] = message;
      gtk_main_quit();
    } else {
      results[name] = message;
    }
  };

  webview::Builder builder;
  builder
      .command_handler([&](std::shared_ptr<webview::Invocation> call) {
        // Wraps the real handler so that any forged write reaching it is counted before it is
        // dispatched.
        if (call->command() == "secure_set" && call->args().value("value", "") == "forged") {
          ++forged_writes;
        }
        commands(std::move(call));
      })
      .page_api([&](webview::PageHost& page, const webview::CommandHandler& handler,
                    const webview::ApplicationContext& app_context) -> Status {
        host = &page;
        // testReport and the ready script are added before the page API is installed, so the first
        // "ready" post already has a receiver.
        if (Status added = page.add_message_handler("testReport", report); !added) return added;
        page.add_document_start_script(READY_SCRIPT);
        return webview::install_page_api(page, handler, app_context);
      });
  auto app = std::move(builder).build(context);
  ASSERT_TRUE(app.ok()) << app.error();
  // The timeout runs on the same main loop, so a scenario that stalls still ends the run.
  g_timeout_add_seconds(
      SCENARIO_LIMIT_SECONDS,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  (*app)->run();
  // The probe keeps itself scheduled and holds host, so it is removed before anything is torn
  // down.
  if (probe != 0) g_source_remove(probe);
  // Stops the worker runtime after the loop has ended, when no page call can arrive any more.
  runtime.shutdown();

  EXPECT_FALSE(timed_out) << "the scenario did not finish within " << SCENARIO_LIMIT_SECONDS
                          << " s";
  EXPECT_TRUE(done);
  EXPECT_EQ(forged_writes.load(), 0) << "a call with a wrong key reached the command handler";
  // Every check the scenario and the probe report, each required to be present and ok.
  for (const char* name :
       {"internals", "secure round trip", "unknown command", "missing argument", "late answer",
        "channel order", "wrong key refused", "full screen allowed", "resize refused",
        "retitle refused", "foreign page"}) {
    ASSERT_TRUE(results.contains(name)) << name << " was never reported";
    EXPECT_TRUE(results[name]["ok"].get<bool>()) << name << ": " << results[name]["detail"];
  }
  // scenario is reported only when the script threw, so its detail explains the failure.
  EXPECT_FALSE(results.contains("scenario")) << results["scenario"]["detail"];
}

}  // namespace
}  // namespace nuvra::testing
