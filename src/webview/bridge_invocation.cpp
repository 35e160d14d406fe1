#include "webview/bridge_invocation.h"

#include <utility>

#include "platform/secret_wipe.h"
#include "webview/app_origin.h"

namespace nuvra::webview {

BridgeInvocation::BridgeInvocation(std::weak_ptr<PageHost> page, LoopPoster post, BridgeCall call)
    : page_(std::move(page)), post_(std::move(post)), call_(std::move(call)) {}

BridgeInvocation::~BridgeInvocation() {
  nlohmann::ordered_json text = std::string(DROPPED_CALL_TEXT);
  answer(false, text);
}

void BridgeInvocation::resolve(nlohmann::ordered_json value) { answer(true, value); }

void BridgeInvocation::reject(std::string text) {
  nlohmann::ordered_json value = std::move(text);
  answer(false, value);
}

void BridgeInvocation::send_channel(std::uint64_t channel_id, nlohmann::ordered_json message) {
  run_in_page(channel_script(channel_id, message));
}

void BridgeInvocation::answer(bool ok, nlohmann::ordered_json& value) {
  if (!answered_.exchange(true)) {
    run_in_page(settle_script(call_.page, call_.id, ok, value));
    // The call is over: the page's arguments (a secure_set value) go with it.
    wipe_strings(call_.args);
  }
  wipe_strings(value);
}

void BridgeInvocation::run_in_page(std::string script) {
  post_([page = page_, script = std::move(script)]() mutable {
    const std::shared_ptr<PageHost> alive = page.lock();
    // A call can outlive the page that made it: once the window shows a page of another
    // origin, which could define the settle function itself, the answer stays here.
    if (alive && app_request_path(alive->current_uri())) {
      alive->evaluate_javascript(std::move(script));
    } else {
      platform::wipe_secret_text(script);
    }
  });
}

}  // namespace nuvra::webview
