#include "net/general_client.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/base64.h"
#include "base/http_syntax.h"
#include "base/text.h"
#include "http/body_sink.h"
#include "http/curl_setup.h"
#include "http/request_setup.h"
#include "http/response_head.h"
#include "net/error_texts.h"
#include "net/fetch_limits.h"
#include "net/request_checks.h"
#include "platform/sockaddr_ip.h"

namespace nuvra::net {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The URL as sent: no credentials (they travel as a header) and no fragment.
std::string request_url(const url::Url& url) {
  url::Url sent = url;
  sent.username.clear();
  sent.password.clear();
  sent.fragment.reset();
  return sent.href();
}

ClientError client_error(CURLcode code, const char* detail, ClientError::Kind kind) {
  ClientError error;
  error.kind = kind;
  error.timeout = code == CURLE_OPERATION_TIMEDOUT;
  // A TLS handshake that fails is part of connecting, as a refused TCP connect is.
  error.connect_failure = code == CURLE_COULDNT_CONNECT || code == CURLE_SSL_CONNECT_ERROR ||
                          code == CURLE_PEER_FAILED_VERIFICATION;
  error.cause = detail != nullptr && *detail != '\0' ? detail : curl_easy_strerror(code);
  return error;
}

ClientError timeout_error() {
  ClientError error;
  error.timeout = true;
  return error;
}

// One transfer on its own multi handle, driven on the calling thread. It lives from the
// request until the caller drops the response; its connection closes with it.
class CurlResponse final : public GeneralResponse {
 public:
  CurlResponse() = default;
  CurlResponse(const CurlResponse&) = delete;
  CurlResponse& operator=(const CurlResponse&) = delete;
  ~CurlResponse() override {
    if (added_) curl_multi_remove_handle(multi_.get(), easy_.get());
  }

  // Sets up the transfer. A failure is libcurl's text for what it refused.
  Status build(const HopRequest& hop);
  // Runs until the response head is complete. Errors are complete "send: ..." texts.
  Status wait_for_head(const HopRequest& hop);

  std::uint16_t status() const override { return status_; }
  const HeaderList& headers() const override { return headers_; }
  std::optional<std::uint64_t> announced_length() const override { return announced_length_; }
  Result<std::string, ClientError> read_body(std::size_t limit) override;

 private:
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  static curl_socket_t on_open_socket(void* self, curlsocktype purpose, curl_sockaddr* address);
  // False ends the exchange: the final head's status is one the page cannot be given.
  bool header_line(std::string_view line);
  bool accept_final_head(Result<std::uint16_t> status);

  // Drives libcurl once; the transfer's result once it has finished.
  std::optional<CURLcode> perform();

  // Declared before the handles, so that they outlive the transfer that reads them.
  http::CurlList header_lines_;
  http::CurlList resolve_lines_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::optional<std::string> request_body_;
  std::vector<SocketAddress> allowed_;
  http::CurlMulti multi_;
  http::CurlEasy easy_;
  bool added_ = false;

  http::ResponseHead head_;
  // Why the final head ended the exchange, when it did.
  std::optional<std::string> refused_head_;
  std::uint16_t status_ = 0;
  HeaderList headers_;
  std::optional<std::uint64_t> announced_length_;

  http::BufferedBody body_{MAX_RESPONSE_BYTES};
  milliseconds budget_{0};
  std::optional<CURLcode> finished_;
};

std::size_t CurlResponse::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  const bool go_on =
      static_cast<CurlResponse*>(self)->header_line(std::string_view(data, size * count));
  return go_on ? size * count : 0;
}

bool CurlResponse::header_line(std::string_view line) {
  // libcurl hands trailer fields of a chunked body to this callback too; the head is
  // complete by then and the page receives the head's fields only.
  if (head_.complete()) return true;
  head_.add_line(line, http::client_status(easy_.get()));
  return !head_.complete() || accept_final_head(head_.final_status());
}

bool CurlResponse::accept_final_head(Result<std::uint16_t> status) {
  if (!status) {
    refused_head_ = std::move(status).take_error().text;
    return false;
  }
  status_ = *status;
  headers_ = head_.take_headers();
  // The redirect and response rules compare field names in lower case.
  for (auto& field : headers_) lower_ascii_in_place(field.first);
  announced_length_ = http::client_announced_length(easy_.get());
  if (announced_length_) body_.expect(*announced_length_);
  return true;
}

std::size_t CurlResponse::on_body(char* data, std::size_t size, std::size_t count,
                                  void* self_pointer) {
  auto* self = static_cast<CurlResponse*>(self_pointer);
  if (!self->head_.complete() && !self->accept_final_head(self->head_.finish())) return 0;
  // More than the limit stops the transfer here, on purpose.
  return self->body_.take(std::string_view(data, size * count)) ? size * count : 0;
}

// The last line of defence for "only the checked addresses": whatever libcurl decided,
// a socket is opened only towards an address the guard resolved and checked.
curl_socket_t CurlResponse::on_open_socket(void* self, curlsocktype purpose,
                                           curl_sockaddr* address) {
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  const auto target = platform::socket_address_of_sockaddr(&address->addr, address->addrlen);
  if (!target) return CURL_SOCKET_BAD;
  const auto& allowed = static_cast<CurlResponse*>(self)->allowed_;
  if (std::find(allowed.begin(), allowed.end(), *target) == allowed.end()) return CURL_SOCKET_BAD;
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

Status CurlResponse::build(const HopRequest& hop) {
  if (const CURLcode ready = http::curl_global_ready(); ready != CURLE_OK) {
    return Error{curl_easy_strerror(ready)};
  }
  multi_.reset(curl_multi_init());
  easy_.reset(curl_easy_init());
  if (!multi_ || !easy_) return Error{curl_easy_strerror(CURLE_FAILED_INIT)};
  budget_ = hop.budget;
  allowed_ = hop.addresses;

  const url::Url& url = hop.url;
  if (!hop.url.host_address) {
    // Without this line libcurl would look the name up itself.
    NUVRA_ASSIGN_OR_RETURN(resolve_lines_,
                           http::resolve_list(*url.host, *url.effective_port(), hop.addresses));
  }

  HeaderList headers = hop.headers;
  if (!url.username.empty() || !url.password.empty()) {
    headers.emplace_back("authorization",
                         "Basic " + encode_base64(percent_decode(url.username) + ":" +
                                                  percent_decode(url.password)));
  }
  if (!has_header(headers, "accept")) headers.emplace_back("accept", "*/*");
  // Sent whenever the caller gave one, an empty one too.
  request_body_ = hop.body;
  NUVRA_ASSIGN_OR_RETURN(
      header_lines_, http::curl_list(http::curl_header_lines(headers, request_body_.has_value())));

  const milliseconds connect_wait = std::min(hop.budget, MAX_CONNECT_WAIT);
  const std::string sent_url = request_url(url);
  http::CurlOptions options(easy_.get());
  options.direct_only()
      .set(CURLOPT_URL, sent_url.c_str())
      .set(CURLOPT_PROTOCOLS_STR, "http,https")
      .set(CURLOPT_PATH_AS_IS, 1L)
      .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
      .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_wait.count()))
      .set(CURLOPT_FORBID_REUSE, 1L)
      .set(CURLOPT_ERRORBUFFER, error_buffer_)
      .set(CURLOPT_HTTPHEADER, header_lines_.get())
      .set(CURLOPT_HEADERFUNCTION, &CurlResponse::on_header)
      .set(CURLOPT_HEADERDATA, this)
      .set(CURLOPT_WRITEFUNCTION, &CurlResponse::on_body)
      .set(CURLOPT_WRITEDATA, this)
      .set(CURLOPT_OPENSOCKETFUNCTION, &CurlResponse::on_open_socket)
      .set(CURLOPT_OPENSOCKETDATA, this);
  if (resolve_lines_) options.set(CURLOPT_RESOLVE, resolve_lines_.get());
  http::set_method_and_body(options, std::string(hop.method), request_body_);
  if (options.result() != CURLE_OK) return Error{curl_easy_strerror(options.result())};
  const CURLMcode added = curl_multi_add_handle(multi_.get(), easy_.get());
  if (added != CURLM_OK) return Error{curl_multi_strerror(added)};
  added_ = true;
  return Ok{};
}

std::optional<CURLcode> CurlResponse::perform() {
  int running = 0;
  if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) return CURLE_SEND_ERROR;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
    if (message->msg == CURLMSG_DONE) finished_ = message->data.result;
  }
  return finished_;
}

Status CurlResponse::wait_for_head(const HopRequest& hop) {
  const auto give_up = Clock::now() + hop.budget;
  for (;;) {
    auto finished = perform();
    // A head the exchange ended on is the final one, also with an informational status;
    // one cut before the line that ends it is refused here, as libcurl reports no error for it.
    if (finished == CURLE_OK && !head_.complete()) accept_final_head(head_.finish());
    if (refused_head_) {
      const auto error = client_error(CURLE_WEIRD_SERVER_REPLY, refused_head_->c_str(),
                                      ClientError::Kind::request);
      return Error{std::string(PHASE_SEND) + describe_request_error(error)};
    }
    if (head_.complete()) return Ok{};
    if (finished) {
      auto error = client_error(*finished, error_buffer_, ClientError::Kind::request);
      return Error{std::string(PHASE_SEND) + describe_request_error(error)};
    }
    auto left = std::chrono::ceil<milliseconds>(give_up - Clock::now());
    if (left <= milliseconds::zero()) return Error{std::string(SEND_TIMEOUT)};
    curl_multi_poll(multi_.get(), nullptr, 0,
                    static_cast<int>(std::min<milliseconds::rep>(left.count(), 1000)), nullptr);
  }
}

Result<std::string, ClientError> CurlResponse::read_body(std::size_t limit) {
  body_.lower_cap(limit);
  body_.sink().note_activity();
  for (;;) {
    if (body_.sink().over_cap()) return body_.take_bytes();
    auto finished = perform();
    if (body_.sink().over_cap()) continue;
    if (finished) {
      if (*finished == CURLE_OK) return body_.take_bytes();
      return client_error(*finished, error_buffer_, ClientError::Kind::body);
    }
    auto left = std::chrono::ceil<milliseconds>(body_.sink().idle_left(budget_));
    if (left <= milliseconds::zero()) return timeout_error();
    curl_multi_poll(multi_.get(), nullptr, 0,
                    static_cast<int>(std::min<milliseconds::rep>(left.count(), 1000)), nullptr);
  }
}

}  // namespace

Result<std::unique_ptr<GeneralResponse>> send_with_general_client(const HopRequest& hop) {
  auto response = std::make_unique<CurlResponse>();
  if (Status built = response->build(hop); !built) {
    ClientError error;
    error.kind = ClientError::Kind::builder;
    error.cause = std::move(built).take_error().text;
    return Error{std::string(PHASE_BUILD) + describe_request_error(error)};
  }
  NUVRA_RETURN_IF_ERROR(response->wait_for_head(hop));
  return std::unique_ptr<GeneralResponse>(std::move(response));
}

}  // namespace nuvra::net
