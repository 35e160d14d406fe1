// The Credential Manager's error codes as the store's failure texts.
#pragma once

#include <windows.h>

#include "base/result.h"

namespace nuvra::platform::windows {

// ERROR_NO_SUCH_LOGON_SESSION is the store being unreachable; every other code (also
// ERROR_NOT_FOUND, which only read and remove treat as "no record") is a failure. The
// codes the Credential Manager documents are named, any other is given by its number.
Error credential_error(DWORD code);

}  // namespace nuvra::platform::windows
