// The page script API, injected at document start into every page of the window:
//
//   globalThis.__NUVRA_INTERNALS__      present only inside the host; holds the two fixed
//                                       functions through which the host answers
//   globalThis.__NUVRA__.invoke(cmd, args) -> Promise   resolves with the host's JSON
//                                       value, rejects with the host's error text
//   globalThis.__NUVRA__.Channel        new Channel(); ch.onmessage = fn; serialises as
//                                       "__CHANNEL__:<id>" inside arguments
//   globalThis.__NUVRA__.window         the window functions (promise-returning) and
//                                       onResized(cb) -> unlisten
//
// Both globals are frozen and cannot be replaced by later scripts.
#pragma once

#include <string>
#include <string_view>

namespace nuvra::webview {

inline constexpr std::string_view BRIDGE_MESSAGE_HANDLER = "nuvraBridge";

// The script for one process, with its bridge key and the window functions it offers.
// `post_expression` is the web view's own expression for the function that posts to
// BRIDGE_MESSAGE_HANDLER (PageHost::message_post_expression); without one the script
// installs nothing.
std::string bridge_script(std::string_view key, std::string_view post_expression);

}  // namespace nuvra::webview
