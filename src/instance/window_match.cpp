/*
 * Picks the running instance's main window out of a desktop window list by process, ownership and
 * exact title.
 */
#include "instance/window_match.h"

namespace nuvra::instance {

std::optional<platform::TopLevelWindow> find_instance_window(
    std::span<const platform::TopLevelWindow> windows, std::uint32_t pid, std::string_view title) {
  for (const platform::TopLevelWindow& window : windows) {
    // An empty window title never matches, even when the wanted title is empty too.
    if (window.pid == pid && !window.has_owner && !window.title.empty() && window.title == title) {
      return window;
    }
  }
  return std::nullopt;
}

}  // namespace nuvra::instance
