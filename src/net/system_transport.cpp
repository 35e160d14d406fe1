/*
 * Adapts the network layer's hop requests to two clients. send_general passes a hop to the general
 * client unchanged. send_api rebuilds the hop as a pinned API request and sends it to the hop's
 * resolved addresses with the response size cap and the hop's deadline. system_transport hands out
 * one shared instance.
 */
#include "base/text.h"
#include "net/fetch_limits.h"
#include "net/general_client.h"
#include "net/hop_transport.h"
#include "pin/pinned_transport.h"

namespace nuvra::net {
namespace {

// Dereferences url.host and effective_port() unchecked, so a hop sent this way must carry both. An
// empty path becomes "/" and a query follows "?", so path "/a" with query "b=1" gives target
// "/a?b=1".
pin::ApiRequest api_request(const HopRequest& hop) {
  pin::ApiRequest request;
  request.method = std::string(hop.method);
  request.host = *hop.url.host;
  request.port = *hop.url.effective_port();
  request.target = hop.url.pathname();
  if (request.target.empty()) request.target = "/";
  if (hop.url.query) request.target += "?" + *hop.url.query;
  request.headers = hop.headers;
  if (hop.body) request.body = *hop.body;
  return request;
}

class SystemTransport final : public HopTransport {
 public:
  Result<std::unique_ptr<GeneralResponse>> send_general(const HopRequest& hop) override {
    return send_with_general_client(hop);
  }

  Result<RawResponse> send_api(const HopRequest& hop) override {
    NUVRA_ASSIGN_OR_RETURN(auto response, pin::send_api_request(api_request(hop), hop.addresses,
                                                                MAX_RESPONSE_BYTES, hop.deadline));
    RawResponse raw{response.status, std::move(response.headers), std::move(response.body)};
    // The redirect and response rules compare field names in lower case.
    for (auto& field : raw.headers) lower_ascii_in_place(field.first);
    return raw;
  }
};

}  // namespace

HopTransport& system_transport() {
  // Built on the first call; a function-local static is initialised once, even across threads.
  static SystemTransport transport;
  return transport;
}

}  // namespace nuvra::net
