/*
 * Runs one fetch as a loop of hops over a single RequestState built by check_request. Each pass
 * checks the time left, the scheme and the host, then gets the addresses the hop may use. It sends
 * through the pinned API transport or the general one, chosen by host. A final response ends the
 * loop; a redirect rewrites the state through follow_redirect, and the next pass checks the new
 * URL from the start.
 */
#include "net/guarded_fetch.h"

#include <algorithm>

#include "base/text.h"
#include "build_settings.h"
#include "net/address_rules.h"
#include "net/error_texts.h"
#include "net/fetch_limits.h"
#include "net/redirect.h"
#include "net/request_checks.h"
#include "net/tunnel_flag.h"

namespace nuvra::net {
namespace {

using std::chrono::milliseconds;

Error fail(std::string_view text) { return Error{std::string(text)}; }

// Where the hop may connect, or the text that ends the call.
Result<std::vector<SocketAddress>> hop_addresses(const url::Url& url, bool tunnel_up,
                                                 milliseconds dns_wait, const Resolver& resolver) {
  // The scheme is checked as http or https before this is called, so the URL is expected to carry
  // a port, written or the scheme's default.
  const std::uint16_t port = *url.effective_port();
  if (const auto& literal = url.host_address) {
    // The tunnel check runs first, so [::1] with the tunnel up fails as IPv6, not as non-public.
    if (!literal->is_v4() && tunnel_up) return fail(BLOCKED_IPV6_IN_TUNNEL);
    if (!is_public_ip(*literal)) return fail(BLOCKED_NOT_PUBLIC);
    return std::vector<SocketAddress>{SocketAddress{*literal, port}};
  }
  return resolve_public_addresses(*url.host, port, tunnel_up, dns_wait, resolver);
}

}  // namespace

// Strips every trailing dot, then needs an exact case-insensitive match or a dot-led suffix: for a
// 16-character api_host, "x.api.example.test" (18) meets 16 + 2, while "xapi.example.test" (17)
// does not.
bool is_api_host(std::string_view host, std::string_view api_host) {
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.size() == api_host.size()) return equals_ignore_ascii_case(host, api_host);
  if (host.size() < api_host.size() + 2) return false;
  std::string_view tail = host.substr(host.size() - api_host.size() - 1);
  return tail.front() == '.' && equals_ignore_ascii_case(tail.substr(1), api_host);
}

Result<HttpFetchResponse> guarded_fetch(HttpFetchRequest request,
                                        const FetchEnvironment& environment) {
  NUVRA_ASSIGN_OR_RETURN(RequestState state, check_request(std::move(request), environment.now(),
                                                           environment.deadline));
  const std::atomic<bool>& tunnel_flag =
      environment.tunnel_up != nullptr ? *environment.tunnel_up : vpn_tunnel_up;
  const std::string_view api_host =
      environment.api_host.empty() ? settings::API_HOST : environment.api_host;

  // Rounded up and clamped, so zero means the deadline has passed.
  auto time_left = [&] {
    auto left = std::chrono::ceil<milliseconds>(state.deadline - environment.now());
    return std::max(left, milliseconds::zero());
  };

  for (;;) {
    if (time_left() == milliseconds::zero()) return fail(SEND_TIMEOUT);
    const milliseconds dns_wait = std::min(time_left(), MAX_DNS_WAIT);
    // Read once per hop, so a change during a hop applies from the next redirect on.
    const bool tunnel_up = tunnel_flag.load();
    const url::Url& url = state.url;
    if (url.scheme != "http" && url.scheme != "https") return fail(BLOCKED_SCHEME);
    if (!url.host || url.host->empty()) return fail(REFUSED_NO_HOST);

    NUVRA_ASSIGN_OR_RETURN(auto addresses,
                           hop_addresses(url, tunnel_up, dns_wait, environment.resolver));
    // Taken after resolution, so time spent on DNS is not granted to the send as well.
    const milliseconds budget = time_left();
    if (budget == milliseconds::zero()) return fail(SEND_TIMEOUT);

    HopRequest hop{url,    state.method,  state.headers, state.body, std::move(addresses),
                   budget, state.deadline};
    std::uint16_t status = 0;
    Result<std::optional<url::Url>> target = std::optional<url::Url>();
    if (is_api_host(*url.host, api_host)) {
      if (url.scheme != "https") return fail(BLOCKED_API_OVER_HTTP);
      NUVRA_ASSIGN_OR_RETURN(auto response, environment.transport.send_api(hop));
      status = response.status;
      target = redirect_target(url, status, response.headers);
      if (target && !*target)
        return build_fetch_response(status, response.headers, std::move(response.body));
    } else {
      NUVRA_ASSIGN_OR_RETURN(auto response, environment.transport.send_general(hop));
      status = response->status();
      target = redirect_target(url, status, response->headers());
      if (target && !*target) return read_response_body(*response, state.method);
    }
    // A bad Location ends the call here; otherwise follow_redirect may still refuse the target.
    NUVRA_ASSIGN_OR_RETURN(std::optional<url::Url> next, std::move(target));
    NUVRA_RETURN_IF_ERROR(follow_redirect(state, status, std::move(*next)));
  }
}

Result<HttpFetchResponse> guarded_fetch(HttpFetchRequest request) {
  return guarded_fetch(std::move(request), FetchEnvironment{system_transport()});
}

}  // namespace nuvra::net
