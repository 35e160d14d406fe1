// The page script API: installs the bridge script into every page of a window and answers
// the page's messages, host commands through the command handler and window functions
// through the capability check.
#pragma once

#include "base/result.h"
#include "webview/command.h"
#include "webview/context.h"
#include "webview/page_host.h"

namespace nuvra::webview {

// The application's page-API installer (Builder::page_api). Makes a fresh bridge key for
// the process; fails only when the message handler cannot be registered.
Status install_page_api(PageHost& page, const CommandHandler& commands,
                        const ApplicationContext& context);

}  // namespace nuvra::webview
