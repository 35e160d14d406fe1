// The application context: everything about the window process that is a constant of
// the build. Built once at start-up, then read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "webview/context.h"

namespace nuvra::main {

inline constexpr std::string_view PRODUCT_NAME = "NUVRA";
// The running version: written here only, read as a ReleaseVersion into the identity.
inline constexpr std::string_view VERSION = "2.0.90";
inline constexpr std::string_view IDENTIFIER = "one.nuvratv.desktop";
inline constexpr std::string_view PACKAGE_DESCRIPTION = "NUVRA — reprodutor (desktop Windows)";
inline constexpr std::string_view PACKAGE_NAME = "nuvra-desktop";
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view MAIN_WINDOW_PAGE = "index.html";
inline constexpr webview::LogicalSize MAIN_WINDOW_SIZE = {1280, 720};
inline constexpr std::string_view UPDATE_ENDPOINT_PATH =
    "/v1/device/desktop-update?target={{target}}-{{arch}}&current={{current_version}}";
inline constexpr std::string_view WINDOWS_INSTALL_MODE = "passive";

// The PNG of the application icon among the embedded images, if the build has one.
std::optional<std::vector<std::uint8_t>> find_window_icon(const webview::AssetProvider& assets);

// The whole context over the embedded interface `assets`, which must outlive it.
Result<webview::ApplicationContext> build_app_context(const webview::AssetProvider& assets);

}  // namespace nuvra::main
