/*
 * Declares the fixed set of commands the page may call and turns it into the default capability,
 * one permission per command, all limited to the same window pattern. compile_window_pattern
 * accepts only plain labels, rejecting empty text and glob characters, and default_capability runs
 * DEFAULT_CAPABILITY_WINDOWS through it once before adding any permission. A pattern error
 * therefore yields an error and no capability at all.
 */
#include "main/capability.h"

#include <string>

namespace nuvra::main {

// The bound must equal the entries: the group counts 8+4+5+22+8+1+12+4+28+4 add up to 96, and more
// than 96 initializers fail to compile. Window setters such as set_size, set_title, show and
// set_focus are absent, so the page can only close, minimise, go fullscreen, start a drag and
// toggle maximise.
const std::array<std::string_view, 96> DEFAULT_CAPABILITY_COMMANDS = {
    // application (8)
    "app:name",
    "app:version",
    "app:identifier",
    "app:bundle_type",
    "app:framework_version",
    "app:supports_multiple_windows",
    "app:register_listener",
    "app:remove_listener",
    // events (4)
    "event:listen",
    "event:unlisten",
    "event:emit",
    "event:emit_to",
    // images (5)
    "image:new",
    "image:from_bytes",
    "image:from_path",
    "image:rgba",
    "image:size",
    // menus (22)
    "menu:new",
    "menu:get",
    "menu:items",
    "menu:append",
    "menu:prepend",
    "menu:insert",
    "menu:remove",
    "menu:remove_at",
    "menu:popup",
    "menu:create_default",
    "menu:text",
    "menu:set_text",
    "menu:is_enabled",
    "menu:set_enabled",
    "menu:is_checked",
    "menu:set_checked",
    "menu:set_icon",
    "menu:set_accelerator",
    "menu:set_as_app_menu",
    "menu:set_as_window_menu",
    "menu:set_as_help_menu_for_nsapp",
    "menu:set_as_windows_menu_for_nsapp",
    // paths (8)
    "path:basename",
    "path:dirname",
    "path:extname",
    "path:is_absolute",
    "path:join",
    "path:normalize",
    "path:resolve",
    "path:resolve_directory",
    // resources (1)
    "resources:close",
    // tray (12)
    "tray:new",
    "tray:get_by_id",
    "tray:remove_by_id",
    "tray:set_icon",
    "tray:set_menu",
    "tray:set_title",
    "tray:set_tooltip",
    "tray:set_visible",
    "tray:set_temp_dir_path",
    "tray:set_show_menu_on_left_click",
    "tray:set_icon_as_template",
    "tray:set_icon_with_as_template",
    // web view (4)
    "webview:get_all_webviews",
    "webview:webview_position",
    "webview:webview_size",
    "webview:toggle_devtools",
    // window queries and the drag regions' toggle (28)
    "window:title",
    "window:theme",
    "window:scale_factor",
    "window:inner_position",
    "window:outer_position",
    "window:inner_size",
    "window:outer_size",
    "window:current_monitor",
    "window:primary_monitor",
    "window:available_monitors",
    "window:monitor_from_point",
    "window:cursor_position",
    "window:get_all_windows",
    "window:activity_name",
    "window:scene_identifier",
    "window:is_fullscreen",
    "window:is_maximized",
    "window:is_minimized",
    "window:is_maximizable",
    "window:is_minimizable",
    "window:is_closable",
    "window:is_decorated",
    "window:is_resizable",
    "window:is_visible",
    "window:is_focused",
    "window:is_enabled",
    "window:is_always_on_top",
    "window:toggle_maximize",
    // window changes the page may make (4)
    "window:close",
    "window:minimize",
    "window:set_fullscreen",
    "window:start_dragging",
};

Result<webview::WindowPattern> compile_window_pattern(std::string_view pattern) {
  // Empty text is returned as an error rather than compiled.
  if (pattern.empty()) return Error{"empty window pattern"};
  // Any of * ? [ ] { } or a backslash fails, e.g. "ma?n" or "[m]ain", so a name that looks like a
  // glob is never taken literally.
  if (pattern.find_first_of("*?[]{}\\") != std::string_view::npos) {
    return Error{"window pattern \"" + std::string(pattern) + "\" uses unsupported wildcards"};
  }
  return webview::WindowPattern::exact(std::string(pattern));
}

Result<webview::Capability> default_capability() {
  // Id from DEFAULT_CAPABILITY_ID with no permissions yet; the test expects the id "default".
  webview::Capability capability{std::string(DEFAULT_CAPABILITY_ID), {}};
  // Compiled once and copied into every permission; on failure the error returns before any
  // permission exists.
  NUVRA_ASSIGN_OR_RETURN(const auto windows, compile_window_pattern(DEFAULT_CAPABILITY_WINDOWS));
  // Exactly one permission per table entry, so the vector never reallocates in the loop.
  capability.permissions.reserve(DEFAULT_CAPABILITY_COMMANDS.size());
  for (std::string_view command : DEFAULT_CAPABILITY_COMMANDS) {
    capability.permissions.push_back({std::string(command), windows});
  }
  return capability;
}

}  // namespace nuvra::main
