// libcurl's process-wide set-up, shared by both HTTP clients (the pinned API transport
// here and the general client in net/).
#pragma once

#include <curl/curl.h>

namespace nuvra::pin {

// Runs curl_global_init once for the process, whichever thread asks first, and returns
// its result on every call. Call before creating the first easy or multi handle.
CURLcode curl_global_ready();

}  // namespace nuvra::pin
