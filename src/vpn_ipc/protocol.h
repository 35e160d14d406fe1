// The helper link's line protocol. The first line is the helper's token; after it the
// window process sends one request line and the helper answers with one reply line. Both
// sides write compact JSON whose object keys are in ascending byte order, one value per
// line ended by "\n".
//
// Requests: {"cmd": "up"|"down"|"unpin"|"status"|"handshake"}, with "config" and "name"
// for "up" and "ip" (dotted decimal) for "unpin". Replies: {"ok": bool} with "error" when
// not ok, "status" ("up"/"down") for "status", "age" (whole seconds, -1 for none) for
// "handshake".
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/secret_wipe.h"

namespace nuvra::vpn_ipc {

// nlohmann::json keeps object keys in a std::map, so they come out in byte order.
using HelperRequest = nlohmann::json;
using HelperReply = nlohmann::json;

// Compact JSON and "\n", text that is not valid UTF-8 written with U+FFFD. The value may
// carry a secret (an "up" request's private key): every buffer that held any of it while it
// was written, the serializer's own scratch space included, is overwritten with zeros
// before it is released, and so is the line itself. The value's own texts are the
// caller's to wipe.
platform::SecretBytes secret_line(const nlohmann::json& value);

HelperRequest status_request();
HelperRequest handshake_request();
HelperRequest down_request();
HelperRequest unpin_request(std::string_view ipv4);
HelperRequest up_request(std::string config, std::string name);

// What the helper's request loop acts on; the helper process's own is the tunnel of
// src/vpn and the process's rights.
class TunnelControl {
 public:
  virtual ~TunnelControl() = default;
  virtual bool elevated() = 0;
  virtual Status up(std::string_view config, std::string_view name) = 0;
  virtual void down() = 0;
  virtual void unpin(std::string_view ipv4) = 0;
  virtual bool present() = 0;
  virtual std::int64_t handshake_age() = 0;
};

// The helper's answer to one request line (its "\n" and a "\r" before it already
// removed), as compact JSON without the line end; nothing for a line that is not JSON.
// The "config" text of an "up" request is wiped once the tunnel has read it; the copies the
// JSON reader makes of it while it parses the line are released unwiped.
std::optional<std::string> answer_request(std::string& line, TunnelControl& tunnel);

}  // namespace nuvra::vpn_ipc
