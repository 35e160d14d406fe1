// The `http_fetch` host command's body: runs the guarded fetch and answers with the
// HttpFetchResponse as JSON, or the error text. Blocking (network I/O up to the fetch
// deadline, longer while a long body keeps arriving): run it on a worker of the blocking
// pool, never on the event-loop thread.
#pragma once

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "net/records.h"

namespace nuvra::net {

// {"status", "headers": [[name, value], ...], "body"}, keys in that order.
Result<nlohmann::ordered_json> http_fetch_blocking(const HttpFetchRequest& request);

// The answer with its keys in the order status, headers, body. Takes the response by
// value so that the body, up to 128 MiB, moves into the answer instead of being copied.
nlohmann::ordered_json to_json(HttpFetchResponse response);

}  // namespace nuvra::net
