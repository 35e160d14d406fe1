/*
 * Runs one window function a page asked for: the permission window:<command> is checked against
 * the capability for the window's label, then the name picks a Window call whose result becomes
 * JSON, the value for queries and null for actions.
 */
#include "webview/page_api_window.h"

#include <string>

namespace nuvra::webview {
namespace {

using nlohmann::json;

json size_json(const PhysicalSize& size) {
  return json{{"width", size.width}, {"height", size.height}};
}

template <typename T, typename Convert>
Result<json> query(Result<T> result, Convert convert) {
  NUVRA_ASSIGN_OR_RETURN(const T value, std::move(result));
  return convert(value);
}

Result<json> done(Status status) {
  // A failed action passes the window's own error text on, as the start_dragging test row shows.
  NUVRA_RETURN_IF_ERROR(std::move(status));
  return json();
}

}  // namespace

Result<json> run_window_command(Window& window, const Capability& capability,
                                std::string_view command, const json& args) {
  const std::string permission = "window:" + std::string(command);
  // Checked before the name is looked at, so an unpermitted name, even one with no branch below
  // such as hide, reads as not allowed.
  if (!capability.allows(permission, window.label())) {
    return Error{permission + " not allowed on window " + window.label()};
  }
  const auto identity = [](auto value) { return json(value); };
  if (command == "is_fullscreen") return query(window.is_fullscreen(), identity);
  if (command == "is_maximized") return query(window.is_maximized(), identity);
  if (command == "scale_factor") return query(window.scale_factor(), identity);
  if (command == "inner_size") return query(window.inner_size(), size_json);
  if (command == "outer_size") return query(window.outer_size(), size_json);
  if (command == "minimize") return done(window.minimize());
  if (command == "close") return done(window.close());
  if (command == "start_dragging") return done(window.start_dragging());
  if (command == "set_fullscreen") {
    // A non-object, a missing key or a non-boolean such as the text yes is refused without calling
    // the window.
    const auto found = args.is_object() ? args.find("fullscreen") : args.end();
    if (!args.is_object() || found == args.end() || !found->is_boolean()) {
      return Error{"invalid args `fullscreen` for command `set_fullscreen`: expected a boolean"};
    }
    return done(window.set_fullscreen(found->get<bool>()));
  }
  // Reached by names the capability permits but no branch handles, such as window:title.
  return Error{permission + " is not available in this host"};
}

}  // namespace nuvra::webview
