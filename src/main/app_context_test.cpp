/*
 * Checks that the application context carries the build's constants, that the window icon is found
 * only when one is embedded, and that the default capability grants exactly its command list to
 * the window labelled main. Assets are built in memory as brotli-compressed bodies under
 * real-looking keys and wrapped in an AssetProvider. The capability tests also pin the pattern
 * compiler's rule that a window pattern is a plain label.
 */
#include "main/app_context.h"

#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "build_settings.h"
#include "main/capability.h"
#include "webview/assets/page_csp.h"

namespace nuvra::main {
namespace {

// Compresses into a buffer sized by the encoder's worst-case bound plus slack, then shrinks it to
// the real size; EXPECT rather than ASSERT because gtest's fatal assertions cannot be used in a
// function that returns a value.
std::vector<std::uint8_t> brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(
      BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A tiny embedded interface: a page, and optionally the application icon.
struct FixtureAssets {
  // Entries hold pointers to each stream's bytes, so those bytes must stay unchanged while the
  // provider is used; without the icon the loop starts at 1 and only the image and page are
  // registered.
  explicit FixtureAssets(bool with_icon) {
    keys.push_back("/assets/assets/images/nuvra-icon.0123456789abcdef0123456789abcdef.png");
    streams.push_back(brotli("\x89PNG not really"));
    keys.push_back("/assets/assets/images/nuvra-loop.0123456789abcdef0123456789abcdef.webp");
    streams.push_back(brotli("RIFF"));
    keys.push_back("/index.html");
    streams.push_back(brotli("<!doctype html>"));
    for (std::size_t i = with_icon ? 0 : 1; i < keys.size(); ++i) {
      entries.push_back({keys[i], streams[i].data(), streams[i].size()});
    }
  }
  webview::AssetProvider provider() const { return webview::AssetProvider(entries, {}); }

  std::vector<std::string> keys;
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<webview::EmbeddedAsset> entries;
};

TEST(AppContextTest, HoldsTheBuildsConstants) {
  FixtureAssets fixture(true);
  const webview::AssetProvider assets = fixture.provider();
  // ASSERT on ok first so a failed build stops before *built is read, printing its error.
  Result<webview::ApplicationContext> built = build_app_context(assets);
  ASSERT_TRUE(built.ok()) << built.error();
  const webview::ApplicationContext& context = *built;

  EXPECT_EQ(context.identity.product_name, "NUVRA");
  // VERSION "2.0.90" is split into 2, 0 and 90 and printed back unchanged.
  EXPECT_EQ(context.identity.version.major, 2u);
  EXPECT_EQ(context.identity.version.minor, 0u);
  EXPECT_EQ(context.identity.version.patch, 90u);
  EXPECT_EQ(context.identity.version.text(), "2.0.90");
  EXPECT_EQ(context.identity.identifier, "one.nuvratv.desktop");
  EXPECT_EQ(context.identity.description, "NUVRA — reprodutor (desktop Windows)");
  EXPECT_EQ(context.identity.package_name, "nuvra-desktop");

  EXPECT_EQ(context.window.label, "main");
  EXPECT_EQ(context.window.page, "index.html");
  EXPECT_EQ(context.window.title, "NUVRA");
  EXPECT_EQ(context.window.inner_size, (webview::LogicalSize{1280, 720}));
  EXPECT_FALSE(context.window.resizable);
  EXPECT_FALSE(context.window.visible);
  EXPECT_TRUE(context.window.centered);
  // The expected icon is the uncompressed text, so the body returned has been decoded from its
  // brotli stream.
  EXPECT_EQ(context.window.icon_png,
            std::vector<std::uint8_t>(std::string_view("\x89PNG not really").begin(),
                                      std::string_view("\x89PNG not really").end()));

  EXPECT_EQ(context.page_csp, webview::page_csp());
  EXPECT_EQ(context.updater.endpoint,
            "https://" + std::string(settings::API_HOST) +
                "/v1/device/desktop-update?target={{target}}-{{arch}}&current={{current_version}}");
  EXPECT_EQ(context.updater.public_key, settings::UPDATE_PUBLIC_KEY);
  // Also pins the key's length at 152 characters, not just its equality with the setting.
  EXPECT_EQ(context.updater.public_key.size(), 152u);
  EXPECT_TRUE(context.updater.require_signed_version);
  EXPECT_EQ(context.updater.windows_install_mode, "passive");
  EXPECT_EQ(context.assets, &assets);
}

TEST(AppContextTest, NoEmbeddedIconMeansNoWindowIcon) {
  FixtureAssets fixture(false);
  const webview::AssetProvider assets = fixture.provider();
  EXPECT_FALSE(find_window_icon(assets).has_value());
}

TEST(CapabilityTest, GrantsTheNinetySixCommandsToMainOnly) {
  Result<webview::Capability> capability = default_capability();
  ASSERT_TRUE(capability.ok()) << capability.error();
  EXPECT_EQ(capability->identifier, "default");
  std::set<std::string> distinct;
  for (const auto& permission : capability->permissions) distinct.insert(permission.command);
  // Counting distinct names makes a duplicate in the table show up as fewer than 96.
  EXPECT_EQ(distinct.size(), 96u);

  for (const char* granted :
       {"window:set_fullscreen", "window:is_fullscreen", "window:minimize", "window:close",
        "window:start_dragging", "event:listen", "window:toggle_maximize", "window:inner_size"}) {
    // Labels match exactly and case-sensitively: main2 and Main are refused.
    EXPECT_TRUE(capability->allows(granted, "main")) << granted;
    EXPECT_FALSE(capability->allows(granted, "main2")) << granted;
    EXPECT_FALSE(capability->allows(granted, "Main")) << granted;
  }
  for (const char* refused :
       {"window:set_size", "window:set_position", "window:set_title", "window:show", "window:hide",
        "window:set_focus", "window:create", "window:set_min_size", "webview:create_webview",
        "updater:check", "updater:download", "updater:install", "http_fetch"}) {
    // Commands absent from the table are refused even for main.
    EXPECT_FALSE(capability->allows(refused, "main")) << refused;
  }
}

TEST(CapabilityTest, WindowPatternsArePlainLabels) {
  Result<webview::WindowPattern> main = compile_window_pattern("main");
  ASSERT_TRUE(main.ok());
  EXPECT_TRUE(main->matches("main"));
  EXPECT_FALSE(main->matches("mai"));
  EXPECT_FALSE(main->matches("main "));
  EXPECT_FALSE(main->matches(""));
  // The empty label and every wildcard character are rejected rather than read as a glob.
  for (const char* bad : {"", "*", "ma?n", "main*", "[m]ain", "{a,b}"}) {
    EXPECT_FALSE(compile_window_pattern(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace nuvra::main
