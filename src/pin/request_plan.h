// What goes on the wire for one API request, decided before any connection is made:
// the server name, the request target, the final header list and the body sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "pin/pinned_transport.h"

namespace nuvra::pin {

struct RequestPlan {
  std::string method;
  std::string server_name;  // the URL's host without trailing dots
  std::string target;
  // Host first (unless the caller gave one), the caller's headers in order, then
  // Accept "*/*" when the caller gave none.
  HeaderList headers;
  // The body sent, viewing the request's: its body when not empty, an empty one for POST,
  // PUT and PATCH (sent as "Content-Length: 0"), otherwise none. The request knows no
  // "no body" apart from an empty one.
  std::optional<std::string_view> body;
};

inline constexpr std::string_view DEFAULT_ACCEPT_HEADER = "*/*";

// Fails with "pedido recusado: URL sem host" (no host), "pedido recusado: URL inválida"
// (the Host value is not a valid header value) or "pedido recusado: pedido inválido"
// (a method, target or header that cannot go into an HTTP/1.1 request).
Result<RequestPlan> plan_request(const ApiRequest& request);

}  // namespace nuvra::pin
