#include "webview/bridge_invocation.h"

#include <utility>

namespace nuvra::webview {

BridgeInvocation::BridgeInvocation(PageHost& page, LoopPoster post, BridgeCall call)
    : page_(page), post_(std::move(post)), call_(std::move(call)) {}

BridgeInvocation::~BridgeInvocation() { answer(false, std::string(DROPPED_CALL_TEXT)); }

void BridgeInvocation::resolve(nlohmann::ordered_json value) { answer(true, value); }

void BridgeInvocation::reject(std::string text) { answer(false, text); }

void BridgeInvocation::send_channel(std::uint64_t channel_id, nlohmann::ordered_json message) {
  run_in_page(channel_script(channel_id, message));
}

void BridgeInvocation::answer(bool ok, const nlohmann::ordered_json& value) {
  if (answered_.exchange(true)) return;
  run_in_page(settle_script(call_.page, call_.id, ok, value));
}

void BridgeInvocation::run_in_page(std::string script) {
  post_([page = &page_, script = std::move(script)] { page->evaluate_javascript(script); });
}

}  // namespace nuvra::webview
