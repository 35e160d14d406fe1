// The kernel interface name a TUN adapter gets on Linux.
#pragma once

#include <string>
#include <string_view>

namespace nuvra::platform::linux_os {

// The Linux interface name for an adapter name (see AdapterDriver::create_adapter).
std::string tun_interface_name(std::string_view name);

}  // namespace nuvra::platform::linux_os
