// How an operating-system error code becomes text everywhere in the host: the system's
// message for the code followed by " (os error <code>)".
#pragma once

#include <string>

namespace nuvra::platform {

std::string os_error_text(int code);

}  // namespace nuvra::platform
