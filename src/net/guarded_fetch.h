// `guarded_fetch`: the request logic behind the `http_fetch` host command.
//
// Stages, in this order; the first failure is the call's answer (an ErrorPhase text):
//   1. request checks (request_checks.h); the one deadline, FETCH_DEADLINE, starts after;
//   2. per hop: time left, scheme http/https, a host, then an address literal judged by
//      the public-address rules or a name resolved on its own thread (resolve.h);
//   3. the service API host (any case, trailing dots, subdomains) only over https and only
//      through the pinned transport; every other host through a general client built for
//      this hop;
//   4. redirects followed here (redirect.h), at most MAX_REDIRECTS, each target going
//      through stage 2 and 3 again;
//   5. the final response read and decoded (response.h).
// Nothing is shared between calls except the tunnel flag, read once per hop.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "net/fetch_limits.h"
#include "net/hop_transport.h"
#include "net/records.h"
#include "net/resolve.h"

namespace nuvra::net {

// What a call talks to; tests replace any part.
struct FetchEnvironment {
  HopTransport& transport;
  Resolver resolver = system_resolve;
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  const std::atomic<bool>* tunnel_up = nullptr;  // null: the process-wide vpn_tunnel_up
  std::string_view api_host;                     // empty: the build's API_HOST
  std::chrono::milliseconds deadline = FETCH_DEADLINE;
};

Result<HttpFetchResponse> guarded_fetch(HttpFetchRequest request,
                                        const FetchEnvironment& environment);

// The program's call: system resolver, steady clock, libcurl and the pinned transport.
Result<HttpFetchResponse> guarded_fetch(HttpFetchRequest request);

// Whether `host` (trailing dots ignored) is `api_host` or a name under it, ignoring ASCII case.
bool is_api_host(std::string_view host, std::string_view api_host);

}  // namespace nuvra::net
