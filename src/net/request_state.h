// The state of one `http_fetch` call that the checks build and every hop reads: what is
// sent next (the redirect step changes it) and the one deadline of the call.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "net/records.h"
#include "url/url.h"

namespace nuvra::net {

struct RequestState {
  url::Url url;
  std::string method;  // one of ALLOWED_METHODS
  HeaderList headers;  // names lower-case; duplicates and order kept
  std::optional<std::string> body;
  int redirect_count = 0;
  std::chrono::steady_clock::time_point deadline;
};

}  // namespace nuvra::net
