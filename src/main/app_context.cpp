/*
 * Builds the window process's start-up context from build constants and the embedded assets, and
 * finds the window icon among those assets. build_app_context fails before filling anything when
 * VERSION does not parse as a release version or the default capability cannot be built; otherwise
 * every field comes from constants except the icon, which may be absent.
 */
#include "main/app_context.h"

#include <string>

#include "build_settings.h"
#include "main/capability.h"
#include "webview/app_origin.h"
#include "webview/assets/page_csp.h"

namespace nuvra::main {
namespace {

// Icon keys carry a variable part between prefix and suffix: ".../nuvra-icon.0123...cdef.png"
// matches, while ".../nuvra-loop....webp" does not.
constexpr std::string_view ICON_PREFIX = "/assets/assets/images/nuvra-icon.";
constexpr std::string_view ICON_SUFFIX = ".png";

}  // namespace

std::optional<std::vector<std::uint8_t>> find_window_icon(const webview::AssetProvider& assets) {
  for (const webview::EmbeddedAsset& asset : assets.assets()) {
    if (!asset.key.starts_with(ICON_PREFIX) || !asset.key.ends_with(ICON_SUFFIX)) continue;
    Result<webview::ServedAsset> served =
        webview::serve_asset(assets, asset.key, webview::APP_ORIGIN, "");
    // A failed serve, or one answered under another key, is skipped and the scan goes on; the
    // first icon served under its own key wins.
    if (served && served->key == asset.key) return std::move(served->body);
  }
  return std::nullopt;
}

Result<webview::ApplicationContext> build_app_context(const webview::AssetProvider& assets) {
  const std::optional<ReleaseVersion> version = parse_release_version(VERSION);
  if (!version) return Error{"\"" + std::string(VERSION) + "\" is not a release version"};
  NUVRA_ASSIGN_OR_RETURN(webview::Capability capability, default_capability());

  webview::ApplicationContext context;
  context.identity = {std::string(PRODUCT_NAME), *version, std::string(IDENTIFIER),
                      std::string(PACKAGE_DESCRIPTION), std::string(PACKAGE_NAME)};
  context.window.label = std::string(MAIN_WINDOW_LABEL);
  context.window.page = std::string(MAIN_WINDOW_PAGE);
  context.window.title = std::string(PRODUCT_NAME);
  context.window.inner_size = MAIN_WINDOW_SIZE;
  context.window.resizable = false;
  context.window.visible = false;
  context.window.centered = true;
  context.window.icon_png = find_window_icon(assets);
  context.page_csp = std::string(webview::page_csp());
  context.capability = std::move(capability);
  context.updater.endpoint = "https://";
  context.updater.endpoint.append(settings::API_HOST).append(UPDATE_ENDPOINT_PATH);
  context.updater.public_key = std::string(settings::UPDATE_PUBLIC_KEY);
  context.updater.require_signed_version = true;
  context.updater.windows_install_mode = std::string(WINDOWS_INSTALL_MODE);
  // Only a pointer is kept, so assets must outlive the returned context.
  context.assets = &assets;
  return context;
}

}  // namespace nuvra::main
