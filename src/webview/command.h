// The seam between the page script API and the program's command handler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace nuvra::webview {

// One call of a host command by the page. Exactly one of resolve() or reject() takes
// effect, once; either may be called from any thread and is delivered to the page on the
// event-loop thread. Dropping the last reference without answering rejects the call, so
// the page is always answered.
class Invocation {
 public:
  virtual ~Invocation() = default;

  virtual const std::string& command() const = 0;
  // The arguments object exactly as the page sent it (an object, possibly empty). Valid
  // until the call is answered; its texts are wiped then.
  virtual const nlohmann::json& args() const = 0;

  // Host answers keep their keys in the order the body wrote them.
  virtual void resolve(nlohmann::ordered_json value) = 0;
  virtual void reject(std::string text) = 0;

  // Sends one message on the page's progress channel `channel_id` (taken from the
  // arguments). Messages on one channel arrive in the order they were sent.
  virtual void send_channel(std::uint64_t channel_id, nlohmann::ordered_json message) = 0;
};

// Called on the event-loop thread for every host command the page invokes.
using CommandHandler = std::function<void(std::shared_ptr<Invocation>)>;

}  // namespace nuvra::webview
