// libcurl's set-up, shared by both HTTP clients (the pinned API transport here and the
// general client in net/): the process-wide initialisation, and header lists and options
// whose every failure is seen.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace nuvra::pin {

struct CurlEasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// An easy handle and a header list that are released when they go.
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

// Runs curl_global_init once for the process, whichever thread asks first, and returns
// its result on every call. Call before creating the first easy or multi handle.
CURLcode curl_global_ready();

// Appends a copy of `line` to `list`. False when libcurl could not; `list` then stays as
// it was and still belongs to the caller.
bool append_curl_line(curl_slist*& list, const char* line);

// Sets options on one easy handle in order and keeps the first code libcurl refused one
// with; once one has failed, the rest are not set.
class CurlOptions {
 public:
  explicit CurlOptions(CURL* easy) : easy_(easy) {}

  template <typename Value>
  CurlOptions& set(CURLoption option, Value value) {
    if (result_ == CURLE_OK) result_ = curl_easy_setopt(easy_, option, value);
    return *this;
  }

  CURLcode result() const { return result_; }

 private:
  CURL* easy_;
  CURLcode result_ = CURLE_OK;
};

}  // namespace nuvra::pin
