// The one libcurl plumbing of the program's three HTTP clients (the pinned API transport of
// pin/, the general client of net/ and the updater's client of update/): the process-wide
// initialisation, owned handles and header lists, the request's header lines, options
// whose every failure is seen, and the status as libcurl read it. Each client adds only what
// is its own: the pin check, the guard's address hooks, the updater's progress and
// time-outs.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/http_syntax.h"
#include "base/result.h"

namespace nuvra::http {

struct CurlEasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// Handles and a header list that are released when they go. An easy handle added to a
// multi handle must be removed from it before either goes.
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiCleanup>;
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

// Runs curl_global_init once for the process, whichever thread asks first, and returns
// its result on every call. Call before creating the first easy or multi handle.
CURLcode curl_global_ready();

// Appends a copy of `line` to `list`. False when libcurl could not; `list` then stays as
// it was and still belongs to the caller.
bool append_curl_line(curl_slist*& list, const char* line);

// `lines` in order as one list libcurl reads. Fails only when libcurl cannot allocate.
Result<CurlList> curl_list(std::span<const std::string> lines);

// A request's header fields as libcurl header lines, in order: an empty value is written
// "Name;" (libcurl would drop "Name:"), and libcurl's own Content-Type for a body and its
// Expect are removed unless the caller gave them (names compared ignoring case).
std::vector<std::string> curl_header_lines(const HeaderList& headers, bool with_body);

// The status libcurl read from the status line of the response head it is reading, or
// read last; 0 before any. The one source of a response's status for every client.
long client_status(CURL* easy);
// The body length the response announced (Content-Length), as libcurl read it; nothing
// when it announced none.
std::optional<std::uint64_t> client_announced_length(CURL* easy);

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

  // What every client of the program wants: no signals (the clients run on worker
  // threads), no proxy (configured or from the environment), no redirects of libcurl's
  // own (the callers decide about them).
  CurlOptions& direct_only();

  // Trusts the certificate authorities in `ca_file` instead of the system's; the system's
  // when it is empty. Only the tests' own servers need a file.
  CurlOptions& trusting(const std::string& ca_file);

  CURLcode result() const { return result_; }

 private:
  CURL* easy_;
  CURLcode result_ = CURLE_OK;
};

}  // namespace nuvra::http
