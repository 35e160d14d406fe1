// The host command table: the page's thirteen commands by name.
#pragma once

#include <memory>

#include "webview/command.h"

namespace nuvra::app {

// The command handler given to the web-view application: matches the command name and
// answers the invocation exactly once.
void invoke_handler(std::shared_ptr<webview::Invocation> invocation);

}  // namespace nuvra::app
