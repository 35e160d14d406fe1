// Which top-level window is the running instance's main window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/instance_window.h"

namespace nuvra::instance {

// The first window, in the desktop's order, that belongs to process `pid`, has no owner
// and whose title is exactly `title` (case-sensitive, nothing more, nothing less).
std::optional<platform::TopLevelWindow> find_instance_window(
    std::span<const platform::TopLevelWindow> windows, std::uint32_t pid, std::string_view title);

}  // namespace nuvra::instance
