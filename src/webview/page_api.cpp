#include "webview/page_api.h"

#include <memory>
#include <string>
#include <utility>

#include "webview/app_origin.h"
#include "webview/bridge_invocation.h"
#include "webview/bridge_key.h"
#include "webview/bridge_script.h"
#include "webview/event_loop.h"
#include "webview/page_api_window.h"

namespace nuvra::webview {
namespace {

constexpr std::string_view FOREIGN_PAGE_TEXT = "the host answers only the application's own pages";

struct PageApi {
  PageHost& page;
  CommandHandler commands;
  Capability capability;
  std::string key;
  // Expires with the page API, that is with the window that holds its message handler;
  // answers of commands still running then are dropped.
  std::shared_ptr<PageHost> alive{&page, [](PageHost*) {}};

  void on_message(const std::string& text) {
    auto parsed = parse_bridge_message(text, key);
    if (!parsed) {
      const BridgeRefusal& refusal = parsed.error();
      // A wrong key means the sender is not our script: it learns nothing.
      if (!refusal.wrong_key && refusal.page && refusal.id) {
        page.evaluate_javascript(settle_script(*refusal.page, *refusal.id, false, refusal.text));
      }
      return;
    }
    BridgeCall call = std::move(parsed).value();
    if (!app_request_path(page.current_uri())) {
      page.evaluate_javascript(
          settle_script(call.page, call.id, false, std::string(FOREIGN_PAGE_TEXT)));
      return;
    }
    if (call.kind == BridgeCall::Kind::window) {
      Result<nlohmann::json> result =
          run_window_command(page.window(), capability, call.command, call.args);
      const bool ok = result.ok();
      page.evaluate_javascript(settle_script(
          call.page, call.id, ok, ok ? std::move(result).value() : nlohmann::json(result.error())));
      return;
    }
    auto invocation =
        std::make_shared<BridgeInvocation>(alive, post_to_event_loop, std::move(call));
    // The bridge boundary's catch-all: a handler that throws still answers the page.
    try {
      commands(invocation);
    } catch (const std::exception& error) {
      invocation->reject(std::string("command failed: ") + error.what());
    } catch (...) {
      invocation->reject("command failed");
    }
  }
};

}  // namespace

Status install_page_api(PageHost& page, const CommandHandler& commands,
                        const ApplicationContext& context) {
  auto api =
      std::make_shared<PageApi>(PageApi{page, commands, context.capability, make_bridge_key()});
  if (Status added = page.add_message_handler(std::string(BRIDGE_MESSAGE_HANDLER),
                                              [api](const std::string& text) {
                                                // The bridge boundary: nothing a page sends may end
                                                // the host.
                                                try {
                                                  api->on_message(text);
                                                } catch (...) {
                                                }
                                              });
      !added) {
    return added;
  }
  page.add_document_start_script(
      bridge_script(api->key, page.message_post_expression(BRIDGE_MESSAGE_HANDLER)));
  return Ok{};
}

}  // namespace nuvra::webview
