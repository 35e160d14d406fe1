// One page call of a host command, as the command handler sees it. Answers and channel
// messages are serialized on the calling thread and handed to the event loop, which runs
// them in the page through the fixed settle and deliver functions.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "webview/bridge_message.h"
#include "webview/command.h"
#include "webview/page_host.h"

namespace nuvra::webview {

// Runs a task on the event-loop thread (post_to_event_loop in the application).
using LoopPoster = std::function<void(std::function<void()>)>;

inline constexpr std::string_view DROPPED_CALL_TEXT = "the host ended the call without an answer";

class BridgeInvocation final : public Invocation {
 public:
  // An answer that reaches the event loop after `page` has expired (the window is gone)
  // is dropped.
  BridgeInvocation(std::weak_ptr<PageHost> page, LoopPoster post, BridgeCall call);
  // Rejects the call if it was never answered.
  ~BridgeInvocation() override;
  BridgeInvocation(const BridgeInvocation&) = delete;
  BridgeInvocation& operator=(const BridgeInvocation&) = delete;

  const std::string& command() const override { return call_.command; }
  const nlohmann::json& args() const override { return call_.args; }
  void resolve(nlohmann::ordered_json value) override;
  void reject(std::string text) override;
  void send_channel(std::uint64_t channel_id, nlohmann::ordered_json message) override;

 private:
  void answer(bool ok, nlohmann::ordered_json& value);
  void run_in_page(std::string script);

  const std::weak_ptr<PageHost> page_;
  const LoopPoster post_;
  BridgeCall call_;
  std::atomic<bool> answered_{false};
};

}  // namespace nuvra::webview
