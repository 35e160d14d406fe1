/*
 * Turns the page's raw bridge text into a BridgeCall, or a BridgeRefusal saying why not, and
 * builds the scripts that settle calls and deliver channel messages. parse_bridge_message checks
 * size and bracket depth before parsing, unwraps a message sent as a JSON string, then checks key,
 * page and id, kind, command and arguments in that order. wipe_strings overwrites string and byte
 * values so argument and answer secrets do not linger.
 */
#include "webview/bridge_message.h"

#include "platform/secret_wipe.h"
#include "webview/bridge_key.h"

namespace nuvra::webview {
namespace {

using nlohmann::json;

// 2^53: the largest integer a page's number holds exactly.
constexpr std::uint64_t MAX_CALL_ID = 9007199254740992ull;

// Nesting depth of JSON text, counting brackets outside strings.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  // Brackets inside strings, escaped quotes included, are not counted: for {"a":"[[","b":[1]} the
  // result is 2. A closer with nothing open is ignored rather than taking the depth below zero.
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::optional<std::uint64_t> read_id(const json& message) {
  const auto found = message.find("id");
  // Only a non-negative JSON integer is accepted: -1, 1.5 or "7" are refused, as is anything above
  // 2^53.
  if (found == message.end() || !found->is_number_unsigned()) return std::nullopt;
  const auto id = found->get<std::uint64_t>();
  if (id > MAX_CALL_ID) return std::nullopt;
  return id;
}

std::optional<std::string> read_text(const json& message, const char* name) {
  const auto found = message.find(name);
  if (found == message.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

BridgeRefusal refuse(std::string text) { return BridgeRefusal{std::nullopt, std::nullopt, text}; }

// Recurses through arrays and object values, overwriting each string and byte value in place; byte
// arrays are also emptied.
template <typename Json>
void wipe_json(Json& value) {
  if (value.is_string()) {
    platform::wipe_secret_text(value.template get_ref<std::string&>());
  } else if (value.is_binary()) {
    auto& bytes = value.get_binary();
    if (!bytes.empty()) platform::wipe_secret(bytes.data(), bytes.size());
    bytes.clear();
  } else if (value.is_structured()) {
    for (auto& element : value) wipe_json(element);
  }
}

}  // namespace

Result<BridgeCall, BridgeRefusal> parse_bridge_message(std::string_view text,
                                                       std::string_view key) {
  // Size and depth are checked on the raw text before json::parse, so an oversized or deeply
  // nested message is refused without being parsed.
  if (text.size() > MAX_BRIDGE_MESSAGE_BYTES) return refuse("bridge message too large");
  if (nesting_depth(text) > MAX_BRIDGE_JSON_DEPTH) return refuse("bridge message too deep");
  json message = json::parse(text, nullptr, false);
  // The seam may hand over a string that holds the JSON text of the message.
  if (message.is_string()) {
    std::string& inner = message.get_ref<std::string&>();
    // The outer depth count skipped every bracket inside the string, so the inner text's depth is
    // measured here; only one level is unwrapped, so a string holding another string ends as a
    // refusal.
    if (inner.size() > MAX_BRIDGE_MESSAGE_BYTES || nesting_depth(inner) > MAX_BRIDGE_JSON_DEPTH) {
      const bool large = inner.size() > MAX_BRIDGE_MESSAGE_BYTES;
      platform::wipe_secret_text(inner);
      return refuse(large ? "bridge message too large" : "bridge message too deep");
    }
    json parsed = json::parse(inner, nullptr, false);
    // The inner text is wiped whether or not it parsed, since it may hold argument values.
    platform::wipe_secret_text(inner);
    message = std::move(parsed);
  }
  if (message.is_discarded() || !message.is_object()) return refuse("bridge message is not JSON");

  const auto given_key = read_text(message, "key");
  if (!given_key || !bridge_key_matches(key, *given_key)) {
    BridgeRefusal refusal = refuse("bridge key refused");
    refusal.wrong_key = true;
    return refusal;
  }

  BridgeRefusal refusal = refuse("");
  refusal.page = read_text(message, "page");
  refusal.id = read_id(message);
  // Both must be valid before either is kept; every refusal after this point carries both, so it
  // names the call it refuses.
  if (!refusal.page || !refusal.id) {
    refusal.page.reset();
    refusal.id.reset();
    refusal.text = "bridge message without page or call id";
    return refusal;
  }

  BridgeCall call;
  call.page = *refusal.page;
  call.id = *refusal.id;
  const auto kind = read_text(message, "kind");
  if (kind == "invoke") {
    call.kind = BridgeCall::Kind::invoke;
  } else if (kind == "window") {
    call.kind = BridgeCall::Kind::window;
  } else {
    refusal.text = "bridge message of unknown kind";
    return refusal;
  }
  const auto command = read_text(message, "cmd");
  if (!command) {
    refusal.text = "bridge message without a command name";
    return refusal;
  }
  call.command = *command;

  // A bytes field wins over args, which is then not read; each element must be an integer from 0
  // to 255, and an empty array gives empty bytes.
  if (const auto bytes = message.find("bytes"); bytes != message.end()) {
    json::binary_t payload;
    if (!bytes->is_array()) {
      refusal.text = "bridge bytes payload is not an array";
      return refusal;
    }
    payload.reserve(bytes->size());
    for (const json& byte : *bytes) {
      if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) {
        refusal.text = "bridge bytes payload holds a value that is not a byte";
        return refusal;
      }
      payload.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
    }
    call.args = json::binary(std::move(payload));
    return call;
  }
  const auto args = message.find("args");
  // Missing or null arguments become an empty object; arrays, strings and numbers are refused.
  if (args == message.end() || args->is_null()) {
    call.args = json::object();
  } else if (args->is_object()) {
    call.args = std::move(*args);
  } else {
    refusal.text = "bridge arguments are not an object";
    return refusal;
  }
  return call;
}

void wipe_strings(nlohmann::json& value) { wipe_json(value); }
void wipe_strings(nlohmann::ordered_json& value) { wipe_json(value); }

std::string to_script_json(const nlohmann::ordered_json& value) {
  // Compact output with every non-ASCII character escaped, and invalid UTF-8 replaced rather than
  // thrown on, so any value can be written into a script.
  return value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::string settle_script(const std::string& page, std::uint64_t id, bool ok,
                          const nlohmann::ordered_json& value) {
  // For page "p", id 7, ok true and value 1 the script is
  // globalThis.__NUVRA_INTERNALS__.settle({"page":"p","id":7,"ok":true,"value":1}); with keys in
  // that order.
  nlohmann::ordered_json answer = {{"page", page}, {"id", id}, {"ok", ok}, {"value", value}};
  std::string text = to_script_json(answer);
  wipe_strings(answer);
  constexpr std::string_view CALL = "globalThis.__NUVRA_INTERNALS__.settle(";
  constexpr std::string_view END = ");";
  std::string script;
  // Reserving the full length first means the appends never reallocate, so no freed buffer keeps
  // part of the answer; after the wipes, the returned script is the only copy left.
  script.reserve(CALL.size() + text.size() + END.size());
  script.append(CALL).append(text).append(END);
  platform::wipe_secret_text(text);
  return script;
}

std::string channel_script(std::uint64_t channel, const nlohmann::ordered_json& message) {
  const nlohmann::ordered_json delivery = {{"channel", channel}, {"message", message}};
  return "globalThis.__NUVRA_INTERNALS__.deliver(" + to_script_json(delivery) + ");";
}

}  // namespace nuvra::webview
