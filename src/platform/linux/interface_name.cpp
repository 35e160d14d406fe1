/*
 * Builds a kernel interface name from ASCII letters and digits, with spaces and dashes turned into
 * dashes, capped at IFNAMSIZ-1 characters; "My VPN!" becomes "My-VPN".
 */
#include "platform/linux/interface_name.h"

#include <net/if.h>

#include "base/text.h"

namespace nuvra::platform::linux_os {

std::string tun_interface_name(std::string_view name) {
  std::string kept;
  for (char c : name) {
    if (kept.size() == IFNAMSIZ - 1) break;
    if (is_ascii_alphanumeric(c)) {
      kept += c;
    } else if (c == ' ' || c == '-') {
      kept += '-';
    }
  }
  // A result of nothing or only dashes, as from "!!!", becomes "nuvra".
  return kept.find_first_not_of('-') == std::string::npos ? "nuvra" : kept;
}

}  // namespace nuvra::platform::linux_os
