// Everything about the application that is not code: who it is, its one window, the
// pages' content-security policy, what the page may call, the updater's settings and the
// embedded interface. Built once before the application and read-only afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/release_version.h"
#include "webview/assets/asset_server.h"
#include "webview/window.h"

namespace nuvra::webview {

struct Identity {
  std::string product_name;
  ReleaseVersion version;
  // Reverse-domain name; also names the folder where the web view keeps its data, so it
  // must never change between versions.
  std::string identifier;
  std::string description;
  std::string package_name;
};

struct WindowSettings {
  std::string label;
  // Path of the first page inside the embedded assets.
  std::string page;
  std::string title;
  LogicalSize inner_size;
  bool resizable = true;
  bool visible = true;
  bool centered = false;
  // PNG bytes of the window icon; none leaves the window without one.
  std::optional<std::vector<std::uint8_t>> icon_png;
};

// Matches window labels. Built only by a compiler of label patterns, so a pattern that
// could not be understood never exists.
class WindowPattern {
 public:
  static WindowPattern exact(std::string label) { return WindowPattern(std::move(label)); }
  bool matches(std::string_view label) const { return label == label_; }

 private:
  explicit WindowPattern(std::string label) : label_(std::move(label)) {}
  std::string label_;
};

// One page command the page may call, for the windows that match.
struct Permission {
  std::string command;  // "<component>:<command>", e.g. "window:set_fullscreen"
  WindowPattern windows;
};

struct Capability {
  std::string identifier;
  std::vector<Permission> permissions;

  bool allows(std::string_view command, std::string_view window_label) const {
    for (const Permission& permission : permissions) {
      if (permission.command == command && permission.windows.matches(window_label)) {
        return true;
      }
    }
    return false;
  }
};

struct UpdaterSettings {
  // Manifest address with the placeholders {{target}}, {{arch}} and {{current_version}}.
  std::string endpoint;
  // One line of Base64 of the two-line Minisign public-key text.
  std::string public_key;
  bool require_signed_version = true;
  std::string windows_install_mode;
};

struct ApplicationContext {
  Identity identity;
  WindowSettings window;
  std::string page_csp;
  Capability capability;
  UpdaterSettings updater;
  // The embedded interface; static data that outlives the application.
  const AssetProvider* assets = nullptr;
};

}  // namespace nuvra::webview
