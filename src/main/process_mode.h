// Which of the executable's two processes this is.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace nuvra::main {

inline constexpr std::string_view VPN_HELPER_OPTION = "--vpn-helper";

enum class ProcessMode { window, vpn_helper };

// Helper mode only when argument 1 is exactly VPN_HELPER_OPTION (argument 0 is the
// program); any other command line, also an empty one, is the window process.
ProcessMode process_mode(std::span<const std::string> args);

}  // namespace nuvra::main
