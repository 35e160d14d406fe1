// The bridge's wire format, both ways.
//
// Page to host: one JSON text per message, an object
//   {"key": <bridge key>, "page": <text>, "id": <integer>, "kind": "invoke" | "window",
//    "cmd": <text>, "args": <object>, "bytes": [<0-255>...] (instead of args, optional)}
// Host to page: script that hands serialized JSON to one of two fixed functions of the
// injected script; nothing from the page is ever placed into script except as JSON text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace nuvra::webview {

// Larger messages are refused before they are parsed.
inline constexpr std::size_t MAX_BRIDGE_MESSAGE_BYTES = 64u << 20;
// Deeper nesting is refused before parsing, so no recursive walk can exhaust the stack.
inline constexpr std::size_t MAX_BRIDGE_JSON_DEPTH = 64;

struct BridgeCall {
  enum class Kind { invoke, window };
  Kind kind = Kind::invoke;
  std::string page;  // the calling page's own instance id, echoed in the answer
  std::uint64_t id = 0;
  std::string command;
  nlohmann::json args;  // an object, or a binary value for a bytes payload
};

// A message that is not a valid call. Answered when it names a page and a call id;
// dropped silently when it carries a wrong key (never answered: the sender is not ours).
struct BridgeRefusal {
  std::optional<std::string> page;
  std::optional<std::uint64_t> id;
  std::string text;
  bool wrong_key = false;
};

Result<BridgeCall, BridgeRefusal> parse_bridge_message(std::string_view text, std::string_view key);

// Script settling call `id` of page `page`: resolved with `value`, or rejected with the
// string `value`.
std::string settle_script(const std::string& page, std::uint64_t id, bool ok,
                          const nlohmann::ordered_json& value);
// Script delivering `message` on the page's channel `channel`.
std::string channel_script(std::uint64_t channel, const nlohmann::ordered_json& message);

// Overwrite with zeros, then empty: every text (and byte array) inside `value`; a text
// alone goes through platform::wipe_secret_text. Answers and arguments may carry secrets, so the
// host wipes its own copies: the message text once handled, a call's arguments once it is answered,
// each answer and the script made of it once handed to the web view. The web engine's copies (the
// page's own values, the script source it was given, its messages between processes) are out of the
// host's reach and stay until the engine frees them.
void wipe_strings(nlohmann::json& value);
void wipe_strings(nlohmann::ordered_json& value);

// The JSON text as script: ASCII only (so U+2028 and friends cannot end a line) and
// invalid UTF-8 replaced, so any value serializes.
std::string to_script_json(const nlohmann::ordered_json& value);

}  // namespace nuvra::webview
