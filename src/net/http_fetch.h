// The `http_fetch` host command's body: reads the page's arguments into an
// HttpFetchRequest and answers with the HttpFetchResponse as JSON, or the error text.
// Blocking (network I/O up to the fetch deadline and beyond for long bodies): run it on a
// worker of the blocking pool, never on the event-loop thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/result.h"
#include "net/records.h"

namespace nuvra::net {

// Reads `url` (text, required), `method` (text), `headers` (array of [text, text]) and
// `body` (text), in that order; absent or null optional keys count as absent. The first
// key that cannot be read gives "invalid args `<key>` for command `http_fetch`: <reason>".
Result<HttpFetchRequest> read_http_fetch_args(const nlohmann::json& args);

// Runs guarded_fetch and answers {"status", "headers", "body"} in that key order.
Result<nlohmann::ordered_json> http_fetch_blocking(const HttpFetchRequest& request);

nlohmann::ordered_json to_json(const HttpFetchResponse& response);

}  // namespace nuvra::net
