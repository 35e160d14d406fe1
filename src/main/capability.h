// The page's one capability, `default`: the framework's own page commands that window
// "main" may call. Host commands are not part of it.
#pragma once

#include <array>
#include <string_view>

#include "base/result.h"
#include "webview/context.h"

namespace nuvra::main {

inline constexpr std::string_view DEFAULT_CAPABILITY_ID = "default";
inline constexpr std::string_view DEFAULT_CAPABILITY_WINDOWS = "main";

// The granted commands as "<component>:<command>".
extern const std::array<std::string_view, 96> DEFAULT_CAPABILITY_COMMANDS;

// Turns a window label pattern into a matcher. Only plain labels are understood; a
// pattern with wildcard characters or an empty one is refused rather than guessed at.
Result<webview::WindowPattern> compile_window_pattern(std::string_view pattern);

// The capability `default`, every command for the windows of DEFAULT_CAPABILITY_WINDOWS.
Result<webview::Capability> default_capability();

}  // namespace nuvra::main
