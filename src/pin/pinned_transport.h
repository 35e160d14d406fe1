// One HTTPS request to the service API host over a connection of its own: connect to
// addresses the caller already resolved and checked, run TLS with the system's normal
// chain and host-name validation, require the leaf certificate's public key to match a
// pin (until the pins' end date), and only then send one HTTP/1.1 request.
//
// Stages, in this order; the first failure ends the call with its text:
//   1. addresses, IPv4 before IPv6 (order kept within a family), tried one by one; each
//      connect waits at most min(time left / addresses left, 10 s);
//   2. TLS 1.2+ handshake with SNI, no ALPN, waiting at most min(time left, 10 s);
//   3. pin check of the leaf certificate; nothing has been sent to the server yet;
//   4. request (Host, the caller's headers, Accept "*/*" when none), response head,
//      body up to `max_body` bytes.
// The whole call, body included, ends by `deadline`. Nothing is pooled: every call makes
// its own connection and closes it before returning.
//
// Thread-safety: independent calls may run on several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/http_syntax.h"
#include "base/ip_address.h"
#include "base/result.h"
#include "pin/pin_policy.h"

namespace nuvra::pin {

struct ApiRequest {
  std::string method;  // already checked by the caller, e.g. "GET"
  // The URL's host. Trailing dots are removed here to give the server name used for SNI,
  // certificate validation and the Host header. Empty fails "pedido recusado: URL sem host".
  std::string host;
  // The URL's port (443 when the URL names none). The Host header carries it only when it
  // differs from 443. The connection itself goes to the ports in the address list.
  std::uint16_t port = 443;
  // The URL's path (at least "/"), then "?" and the query when the URL has one. No fragment.
  std::string target = "/";
  // Sent in this order after Host; a name given here replaces Host (any case), and an
  // Accept given here (any case) suppresses the default Accept "*/*".
  HeaderList headers;
  std::string body;  // empty: no body
};

struct ApiResponse {
  std::uint16_t status = 0;
  HeaderList headers;  // as received, in order, names in their received case
  std::string body;    // the bytes as received
};

// Failures are the complete texts the fetch guard passes on, e.g.
// "send: sem endereço para a API", "send: falha de conexão (connection refused)",
// "send: tempo esgotado (timeout)", "tls: handshake com a API falhou (...)",
// "tls: o certificado da API não é o do NUVRA (pinning)", "body: resposta grande demais",
// "pedido recusado: ..." and "send: "/"body: " with the HTTP client's own message.
Result<ApiResponse> send_api_request(const ApiRequest& request,
                                     std::span<const SocketAddress> addresses, std::size_t max_body,
                                     std::chrono::steady_clock::time_point deadline,
                                     const PinPolicy& policy = PinPolicy::from_build());

}  // namespace nuvra::pin
