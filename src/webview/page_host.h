// What the page script API is built on: one window's web view seen from the host. The
// installer of the page script API receives it once, on the event-loop thread, after the
// web view exists and before its first page loads.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "webview/window.h"

namespace nuvra::webview {

class PageHost {
 public:
  virtual ~PageHost() = default;

  // Adds a script that runs at document start in the top frame of every page of the
  // application's origin loaded from now on; pages of other origins never get it. The
  // pages' content-security policy does not apply to it.
  virtual void add_document_start_script(std::string source) = 0;

  // Makes a text the page posts to `name` reach `handler`, as JSON text, on the
  // event-loop thread. Fails when the name is taken.
  virtual Status add_message_handler(std::string name,
                                     std::function<void(const std::string& json)> handler) = 0;

  // A script expression that, in a page of this web view, gives a function posting one
  // text to the message handler `name` in this web engine's own way, or a false value
  // when the page has no such handler. Scripts read it once, before any page script runs.
  virtual std::string message_post_expression(std::string_view name) const = 0;

  // Runs `source` in the top frame of the current page; its value and errors are dropped.
  // Event-loop thread only (from elsewhere, go through post_to_event_loop).
  virtual void evaluate_javascript(std::string source) = 0;

  // Address of the page now shown, for telling the application's own pages from others.
  virtual std::string current_uri() const = 0;

  virtual Window& window() = 0;
};

}  // namespace nuvra::webview
