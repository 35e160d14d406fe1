#include "pin/curl_exchange.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "http/body_sink.h"
#include "http/curl_setup.h"
#include "http/request_setup.h"
#include "http/response_head.h"
#include "pin/address_attempts.h"
#include "pin/error_texts.h"
#include "pin/pin_check.h"

namespace nuvra::pin {
namespace {

using Clock = std::chrono::steady_clock;

// Everything the callbacks of one exchange read and write.
struct Exchange {
  explicit Exchange(std::size_t max_body) : body(max_body) {}

  CURL* easy = nullptr;
  ConnectedSocket socket;
  const PinPolicy* policy = nullptr;

  bool socket_handed_over = false;
  bool request_started = false;
  bool pin_refused = false;
  http::ResponseHead head;
  http::BufferedBody body;
};

curl_socket_t hand_over_socket(void* data, curlsocktype, curl_sockaddr*) {
  auto& exchange = *static_cast<Exchange*>(data);
  // Only the one connection this exchange made; libcurl owns and closes it from here.
  if (exchange.socket_handed_over) return CURL_SOCKET_BAD;
  exchange.socket_handed_over = true;
  return exchange.socket.release();
}

int socket_already_connected(void*, curl_socket_t, curlsocktype) {
  return CURL_SOCKOPT_ALREADY_CONNECTED;
}

std::optional<std::vector<std::uint8_t>> leaf_certificate_der(CURL* easy) {
  curl_tlssessioninfo* session = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session ||
      session->backend != CURLSSLBACKEND_OPENSSL || !session->internals) {
    return std::nullopt;
  }
  std::unique_ptr<X509, decltype(&X509_free)> leaf(
      SSL_get1_peer_certificate(static_cast<SSL*>(session->internals)), X509_free);
  if (!leaf) return std::nullopt;
  unsigned char* der = nullptr;
  const int size = i2d_X509(leaf.get(), &der);
  if (size <= 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(der, der + size);
  OPENSSL_free(der);
  return bytes;
}

// Called once the handshake (with chain and host-name validation) is done and before
// any request byte is written.
int check_pin_before_request(void* data, char*, char*, int, int) {
  auto& exchange = *static_cast<Exchange*>(data);
  if (pin_check_applies(exchange.policy->pin_expiry, std::chrono::system_clock::now())) {
    const auto certificate = leaf_certificate_der(exchange.easy);
    const auto view = certificate ? std::optional<Bytes>(*certificate) : std::nullopt;
    if (!spki_pin_matches(view, exchange.policy->pinned_spki_hashes)) {
      exchange.pin_refused = true;
      return CURL_PREREQFUNC_ABORT;
    }
  }
  exchange.request_started = true;
  return CURL_PREREQFUNC_OK;
}

// A final head whose status the page cannot be given ends the exchange: its body is never
// read.
std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  exchange.head.add_line(std::string_view(data, size * count), http::client_status(exchange.easy));
  const bool go_on = !exchange.head.complete() || exchange.head.final_status().ok();
  return go_on ? size * count : 0;
}

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  // The first piece shows that the head before it was the final one.
  if (!exchange.head.complete() && !exchange.head.finish()) return 0;
  // Anything short of the whole piece makes libcurl stop with a write error.
  return exchange.body.take(std::string_view(data, size * count)) ? size * count : 0;
}

bool is_tls_setup_error(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_NOT_BUILT_IN:
      return true;
    default:
      return false;
  }
}

// The TLS client could not be made.
Error tls_failure(std::string_view message) {
  return Error{std::string(PHASE_TLS) + std::string(message)};
}

Error describe_failure(CURLcode code, const Exchange& exchange, const char* error_buffer) {
  const std::string message = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
  if (exchange.pin_refused) return Error{std::string(TLS_PIN_REFUSED)};
  if (exchange.body.sink().over_cap()) return Error{std::string(BODY_TOO_LARGE)};
  if (code == CURLE_OPERATION_TIMEDOUT) return Error{std::string(SEND_TIMEOUT)};
  if (exchange.head.complete()) {
    if (const auto status = exchange.head.final_status(); !status) {
      return Error{std::string(PHASE_SEND) + status.error()};
    }
    return Error{std::string(PHASE_BODY) + message};
  }
  if (exchange.request_started) return Error{std::string(PHASE_SEND) + message};
  if (code == CURLE_URL_MALFORMAT) return Error{std::string(REFUSED_URL_INVALID)};
  if (is_tls_setup_error(code)) return tls_failure(message);
  return Error{handshake_failure_text(message)};
}

long whole_milliseconds_left(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
  return static_cast<long>(std::max<std::int64_t>(left.count(), 1));
}

}  // namespace

Result<ApiResponse> exchange_over(ConnectedSocket socket, const SocketAddress& peer,
                                  const RequestPlan& plan, std::size_t max_body,
                                  Clock::time_point deadline, const PinPolicy& policy) {
  if (const CURLcode code = http::curl_global_ready(); code != CURLE_OK) {
    return tls_failure(curl_easy_strerror(code));
  }
  http::CurlEasy easy(curl_easy_init());
  if (!easy) return tls_failure(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  if (Clock::now() >= deadline) return Error{std::string(SEND_TIMEOUT)};

  // The socket already reaches the address; the name only has to map to it so that
  // libcurl never looks it up, and it gives SNI and the name to validate.
  const std::string port_text = std::to_string(peer.port);
  const std::string url = "https://" + plan.server_name + ":" + port_text + "/";
  auto resolve = http::resolve_list(plan.server_name, peer.port, std::span(&peer, 1));
  if (!resolve) return tls_failure(resolve.error());

  auto header_list = http::curl_list(http::curl_header_lines(plan.headers, plan.body.has_value()));
  if (!header_list) return Error{std::string(REFUSED_REQUEST_INVALID)};

  Exchange exchange(max_body);
  exchange.easy = easy.get();
  exchange.socket = std::move(socket);
  exchange.policy = &policy;
  std::array<char, CURL_ERROR_SIZE> error_buffer{};

  CURL* e = easy.get();
  http::CurlOptions options(e);
  options.direct_only()
      .set(CURLOPT_ERRORBUFFER, error_buffer.data())
      .set(CURLOPT_URL, url.c_str())
      .set(CURLOPT_PROTOCOLS_STR, "https")
      .set(CURLOPT_RESOLVE, resolve->get())
      .set(CURLOPT_OPENSOCKETFUNCTION, hand_over_socket)
      .set(CURLOPT_OPENSOCKETDATA, &exchange)
      .set(CURLOPT_SOCKOPTFUNCTION, socket_already_connected)
      .set(CURLOPT_FORBID_REUSE, 1L)
      .set(CURLOPT_FRESH_CONNECT, 1L);

  options.set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2))
      .set(CURLOPT_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_SSL_VERIFYHOST, 2L)
      .set(CURLOPT_SSL_ENABLE_ALPN, 0L)
      .set(CURLOPT_SSL_SESSIONID_CACHE, 0L)
      .trusting(policy.ca_file);
  options.set(CURLOPT_PREREQFUNCTION, check_pin_before_request).set(CURLOPT_PREREQDATA, &exchange);

  options.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
      .set(CURLOPT_REQUEST_TARGET, plan.target.c_str());
  http::set_method_and_body(options, plan.method, plan.body);
  options.set(CURLOPT_HTTPHEADER, header_list->get())
      .set(CURLOPT_HTTP_CONTENT_DECODING, 0L)
      .set(CURLOPT_HEADERFUNCTION, collect_header)
      .set(CURLOPT_HEADERDATA, &exchange)
      .set(CURLOPT_WRITEFUNCTION, collect_body)
      .set(CURLOPT_WRITEDATA, &exchange);

  // The connect phase is only the handshake here: the socket is already connected.
  const auto handshake_until = std::min(deadline, Clock::now() + STEP_LIMIT);
  options.set(CURLOPT_CONNECTTIMEOUT_MS, whole_milliseconds_left(handshake_until))
      .set(CURLOPT_TIMEOUT_MS, whole_milliseconds_left(deadline));
  if (options.result() != CURLE_OK) {
    return tls_failure(curl_easy_strerror(options.result()));
  }

  const CURLcode code = curl_easy_perform(e);
  // Closes the connection while the lists, buffers and callback state it points to live.
  easy.reset();
  if (code != CURLE_OK) return describe_failure(code, exchange, error_buffer.data());
  // A head the exchange ended on is the final one, also with an informational status.
  const auto status = exchange.head.finish();
  if (!status) return Error{std::string(PHASE_SEND) + status.error()};
  return ApiResponse{
      .status = *status,
      .headers = exchange.head.take_headers(),
      .body = exchange.body.take_bytes(),
  };
}

}  // namespace nuvra::pin
