// The checks a page's fetch request passes before a byte leaves the machine: URL, method,
// header count, size, names and values, body size. The first failure is the answer.
#pragma once

#include <chrono>
#include <string_view>

#include "base/result.h"
#include "net/fetch_limits.h"
#include "net/records.h"
#include "net/request_state.h"

namespace nuvra::net {

// Builds the call's state; the deadline is `now` plus `deadline`. Headers the client
// writes itself (DROPPED_REQUEST_HEADERS) are removed without a word. Errors are complete
// "pedido recusado: ..." texts.
Result<RequestState> check_request(HttpFetchRequest request,
                                   std::chrono::steady_clock::time_point now,
                                   std::chrono::milliseconds deadline = FETCH_DEADLINE);

// The method as sent: trimmed, ASCII letters upper-cased; nothing when not allowed.
std::optional<std::string> normalize_method(std::string_view method);

}  // namespace nuvra::net
