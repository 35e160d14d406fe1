#include "pin/curl_setup.h"

namespace nuvra::pin {

CURLcode curl_global_ready() {
  // A function-local static runs its initialiser exactly once, even across threads.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

bool append_curl_line(curl_slist*& list, const char* line) {
  curl_slist* grown = curl_slist_append(list, line);
  if (grown == nullptr) return false;
  list = grown;
  return true;
}

}  // namespace nuvra::pin
