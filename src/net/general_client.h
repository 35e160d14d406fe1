// The general HTTP client of `http_fetch`: libcurl, built anew for every hop and dropped
// with it, with every setting that could take the request elsewhere turned off: no
// automatic redirects, no proxy (environment ignored), no lookup of its own (the host is
// pinned to the checked addresses), no content decoding, HTTP/1.1 only.
#pragma once

#include <memory>

#include "base/result.h"
#include "net/hop_transport.h"
#include "net/response.h"

namespace nuvra::net {

// Sends the hop's request and waits for the response head: the connect at most
// min(budget, MAX_CONNECT_WAIT), connect plus send plus head at most the budget. URL
// credentials become a Basic Authorization field; Accept "*/*" is added when absent. The
// returned response reads its body with each wait bounded by the budget. Errors are
// complete "build: ..." or "send: ..." texts.
Result<std::unique_ptr<GeneralResponse>> send_with_general_client(const HopRequest& hop);

}  // namespace nuvra::net
