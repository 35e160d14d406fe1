/*
 * Implements the link's messages for both ends: request builders and secret_line for the window
 * side, and answer_request for the helper. answer_request parses a line into a mutable json,
 * dispatches on "cmd" to the TunnelControl, and serializes the reply. An "up" request's config is
 * zeroed inside the parsed value once the tunnel has used it. secret_line runs nlohmann-json's
 * internal serializer out of storage that is zeroed afterwards, writing into SecretBytes.
 */
#include "vpn_ipc/protocol.h"

#include <array>
#include <cstddef>
#include <memory>

#include "base/ip_address.h"
#include "platform/secret_wipe.h"

namespace nuvra::vpn_ipc {
namespace {

using nlohmann::json;

// Used when an "up" request has no string "name".
constexpr std::string_view DEFAULT_TUNNEL_NAME = "NUVRA";

// secret_line reaches into nlohmann-json's internals (detail::serializer and
// detail::output_adapter_protocol), which may change in any release.
static_assert(NLOHMANN_JSON_VERSION_MAJOR == 3 && NLOHMANN_JSON_VERSION_MINOR == 11,
              "nlohmann-json is no longer 3.11: check that detail::serializer (its constructor, "
              "dump(), and scratch arrays held inside the object only) and "
              "detail::output_adapter_protocol still work as secret_line in "
              "vpn_ipc/protocol.cpp expects, then allow the new version here");

using Serializer = nlohmann::detail::serializer<json>;

// Takes what the serializer writes into a buffer that wipes every copy it lets go.
class SecretOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit SecretOutput(platform::SecretBytes& out) : out_(out) {}
  void write_character(char c) override { write_characters(&c, 1); }
  // Every character, whether written singly or in runs, goes straight into the caller's
  // SecretBytes, which must outlive this adapter.
  void write_characters(const char* text, std::size_t length) override {
    out_.append({reinterpret_cast<const std::uint8_t*>(text), length});
  }

 private:
  platform::SecretBytes& out_;
};

// A serializer escapes strings through a scratch array inside itself; this one lives in
// storage that is wiped once it is gone.
class WipedSerializer {
 public:
  // The serializer is built in place inside storage_ so that the destructor can zero the exact
  // bytes its scratch arrays occupied. Replace mode writes invalid UTF-8 as U+FFFD.
  explicit WipedSerializer(platform::SecretBytes& out)
      : serializer_(std::construct_at(reinterpret_cast<Serializer*>(storage_.data()),
                                      std::make_shared<SecretOutput>(out), ' ',
                                      json::error_handler_t::replace)) {}
  // A copy would make two objects destroy the same in-place serializer.
  WipedSerializer(const WipedSerializer&) = delete;
  WipedSerializer& operator=(const WipedSerializer&) = delete;
  // The serializer is destroyed before it is wiped; zeroing a live object would corrupt it.
  // Destroying it also releases the SecretOutput it holds.
  ~WipedSerializer() {
    std::destroy_at(serializer_);
    platform::wipe_secret(storage_.data(), storage_.size());
  }

  // The arguments turn off pretty printing and ASCII escaping and set indent 0, which gives
  // compact text.
  void dump_compact(const json& value) { serializer_->dump(value, false, false, 0); }

 private:
  alignas(Serializer) std::array<std::byte, sizeof(Serializer)> storage_;
  Serializer* serializer_;
};

// Every failure reply has "ok" set to false and its message under "error".
json failure(std::string text) { return json{{"ok", false}, {"error", std::move(text)}}; }

// The string under `key`, or nothing for a missing key or a value of another type.
std::string* string_at(json& request, std::string_view key) {
  if (!request.is_object()) return nullptr;
  const auto found = request.find(key);
  if (found == request.end() || !found->is_string()) return nullptr;
  // Returns a pointer into the parsed value itself, so answer_up can wipe the config text in
  // place.
  return &found->get_ref<std::string&>();
}

json answer_up(json& request, TunnelControl& tunnel) {
  std::string* config = string_at(request, "config");
  // Even without elevation, the config is wiped before the failure reply, because the parsed
  // request holds the key either way.
  if (!tunnel.elevated()) {
    if (config != nullptr) platform::wipe_secret_text(*config);
    return failure("sem permissão de administrador");
  }
  const std::string* name = string_at(request, "name");
  // A missing or non-string config is passed as an empty view. For example, {"cmd":"up"} reaches
  // up("", "NUVRA").
  const Status done = tunnel.up(config != nullptr ? std::string_view(*config) : "",
                                name != nullptr ? std::string_view(*name) : DEFAULT_TUNNEL_NAME);
  // The config is wiped whether or not up succeeded, and before any reply is built.
  if (config != nullptr) platform::wipe_secret_text(*config);
  if (!done) return failure(done.error());
  return json{{"ok", true}};
}

json answer(json& request, TunnelControl& tunnel) {
  const std::string* command = string_at(request, "cmd");
  // A missing or non-string "cmd" becomes empty and falls through to the unknown-command failure.
  const std::string_view cmd = command != nullptr ? std::string_view(*command) : "";
  if (cmd == "up") return answer_up(request, tunnel);
  if (cmd == "down") {
    tunnel.down();
    return json{{"ok", true}};
  }
  if (cmd == "unpin") {
    const std::string* ip = string_at(request, "ip");
    // A missing key and an address that parse_strict_ipv4 rejects give the same failure, and
    // neither reaches the tunnel.
    if (ip == nullptr || !parse_strict_ipv4(*ip)) return failure("IP inválido");
    tunnel.unpin(*ip);
    return json{{"ok", true}};
  }
  if (cmd == "status") return json{{"ok", true}, {"status", tunnel.present() ? "up" : "down"}};
  if (cmd == "handshake") return json{{"ok", true}, {"age", tunnel.handshake_age()}};
  return failure("comando desconhecido");
}

}  // namespace

platform::SecretBytes secret_line(const json& value) {
  platform::SecretBytes line;
  {
    // The block ends before the line end is appended, so the serializer is already destroyed and
    // its storage zeroed when the line is returned.
    WipedSerializer serializer(line);
    serializer.dump_compact(value);
  }
  constexpr std::uint8_t LINE_END = '\n';
  line.append({&LINE_END, 1});
  return line;
}

HelperRequest status_request() { return json{{"cmd", "status"}}; }
HelperRequest handshake_request() { return json{{"cmd", "handshake"}}; }
HelperRequest down_request() { return json{{"cmd", "down"}}; }
HelperRequest unpin_request(std::string_view ipv4) { return json{{"cmd", "unpin"}, {"ip", ipv4}}; }
HelperRequest up_request(std::string config, std::string name) {
  json request = json::object();
  request["cmd"] = "up";
  request["config"] = std::move(config);
  request["name"] = std::move(name);
  return request;
}

std::optional<std::string> answer_request(std::string& line, TunnelControl& tunnel) {
  // With exceptions off, bad input yields a discarded value, so a line that is not JSON gets no
  // reply instead of throwing.
  json request = json::parse(line, nullptr, false);
  if (request.is_discarded()) return std::nullopt;
  // A compact dump escapes line breaks inside strings, and replace mode writes invalid UTF-8 in an
  // error text as U+FFFD, so the reply stays on one line.
  return answer(request, tunnel).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace nuvra::vpn_ipc
