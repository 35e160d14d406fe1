// The two ways a hop of `http_fetch` reaches a server: the general HTTP client for any
// public host, and the pinned transport for the service API host. The guard decides which
// one, after it has checked and resolved the target; a transport connects only to the
// addresses it is given and performs no lookup of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ip_address.h"
#include "base/result.h"
#include "net/records.h"
#include "net/response.h"
#include "url/url.h"

namespace nuvra::net {

struct HopRequest {
  const url::Url& url;
  std::string_view method;
  const HeaderList& headers;  // checked, names lower-case
  const std::optional<std::string>& body;
  // Where to connect: the checked addresses of the URL's host at its port (one entry, the
  // literal itself, when the host is an address: url.host_address).
  std::vector<SocketAddress> addresses;
  std::chrono::milliseconds budget;  // time left of the call when the hop is sent
  std::chrono::steady_clock::time_point deadline;
};

// A whole response of the pinned path: status, headers (names lower-case), body.
struct RawResponse {
  std::uint16_t status = 0;
  HeaderList headers;
  std::string body;
};

class HopTransport {
 public:
  virtual ~HopTransport() = default;
  // Sends through a general HTTP client built for this hop and returns once the response
  // head has arrived. Errors are complete "build: ..." or "send: ..." texts.
  virtual Result<std::unique_ptr<GeneralResponse>> send_general(const HopRequest& hop) = 0;
  // Sends to the service API host over the pinned transport; the body is read whole,
  // up to MAX_RESPONSE_BYTES. Errors are the transport's complete texts.
  virtual Result<RawResponse> send_api(const HopRequest& hop) = 0;
};

// The transports of the program: libcurl for the general path, src/pin for the API.
HopTransport& system_transport();

}  // namespace nuvra::net
