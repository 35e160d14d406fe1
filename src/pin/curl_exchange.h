// The TLS session and the HTTP/1.1 exchange over an already connected socket, run by
// libcurl with OpenSSL. libcurl validates the chain and the host name during the
// handshake; the pin check runs in the hook libcurl calls after the handshake and
// before it writes the first request byte, so a refused key never sees HTTP data.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "base/result.h"
#include "pin/pin_policy.h"
#include "pin/pinned_transport.h"
#include "pin/request_plan.h"
#include "pin/tcp_connect.h"

namespace nuvra::pin {

// Runs the handshake (at most min(time left, 10 s)), the pin check and the exchange on
// `socket`, all ending by `deadline`. `peer` is the address the socket is connected to. The
// socket is closed before this returns.
Result<ApiResponse> exchange_over(ConnectedSocket socket, const SocketAddress& peer,
                                  const RequestPlan& plan, std::size_t max_body,
                                  std::chrono::steady_clock::time_point deadline,
                                  const PinPolicy& policy);

}  // namespace nuvra::pin
