#include "pin/curl_global.h"

namespace nuvra::pin {

CURLcode curl_global_ready() {
  // A function-local static runs its initialiser exactly once, even across threads.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

}  // namespace nuvra::pin
