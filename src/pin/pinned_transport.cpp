/*
 * Plans the request, then tries the addresses IPv4 first until one of them connects, and hands
 * that socket to the TLS exchange, which decides the rest of the call.
 */
#include "pin/pinned_transport.h"

#include "pin/address_attempts.h"
#include "pin/curl_exchange.h"
#include "pin/error_texts.h"
#include "pin/request_plan.h"
#include "pin/tcp_connect.h"

namespace nuvra::pin {

Result<ApiResponse> send_api_request(const ApiRequest& request,
                                     std::span<const SocketAddress> addresses, std::size_t max_body,
                                     std::chrono::steady_clock::time_point deadline,
                                     const PinPolicy& policy) {
  NUVRA_ASSIGN_OR_RETURN(const auto plan, plan_request(request));

  const std::vector<SocketAddress> ordered = ipv4_first({addresses.begin(), addresses.end()});
  // This text is kept when the list is empty. Otherwise each connect failure replaces it, so the
  // last attempt's text is the one returned.
  std::string last_error(SEND_NO_API_ADDRESS);
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const auto remaining = deadline - std::chrono::steady_clock::now();
    if (remaining <= std::chrono::steady_clock::duration::zero()) {
      return Error{std::string(SEND_TIMEOUT)};
    }
    auto socket = connect_within(ordered[i], attempt_limit(remaining, ordered.size() - i));
    if (!socket) {
      last_error = socket.error();
      continue;
    }
    // The first address that connects ends the loop; failures in the exchange are returned, not
    // retried on other addresses.
    return exchange_over(std::move(*socket), ordered[i], plan, max_body, deadline, policy);
  }
  return Error{last_error};
}

}  // namespace nuvra::pin
