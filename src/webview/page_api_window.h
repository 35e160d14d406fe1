// The page's window functions: checked against the capability for this window, then run
// on the window. Event-loop thread only.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"
#include "webview/context.h"
#include "webview/window.h"

namespace nuvra::webview {

// `command` is the bare name ("set_fullscreen"); the capability knows it as
// "window:<command>". Commands outside the capability are refused before anything runs.
Result<nlohmann::json> run_window_command(Window& window, const Capability& capability,
                                          std::string_view command, const nlohmann::json& args);

}  // namespace nuvra::webview
