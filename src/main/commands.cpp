#include "main/commands.h"

#include <string>

namespace nuvra::app {

void invoke_handler(std::shared_ptr<webview::Invocation> invocation) {
  invocation->reject("Command " + invocation->command() + " not found");
}

}  // namespace nuvra::app
