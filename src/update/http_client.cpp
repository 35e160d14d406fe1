#include "update/http_client.h"

#include <curl/curl.h>

#include "http/body_sink.h"
#include "http/curl_setup.h"

namespace nuvra::update {
namespace {

// libcurl hands the body over in pieces of up to this size.
constexpr long RECEIVE_BUFFER_BYTES = 256 * 1024;

struct Transfer {
  CURL* easy = nullptr;
  ResponseSink& sink;
  const GetRequest& request;
  std::chrono::milliseconds read_timeout;
  // Counts the body against the request's cap and keeps the last sign of life.
  http::BodySink body;
  bool connected = false;
  bool head_delivered = false;
  // The sink's answer so far: a failure stops the transfer.
  StatusOf<UpdateFailure> sink_status = Ok{};

  StatusOf<UpdateFailure> deliver_head() {
    head_delivered = true;
    ResponseStart head;
    head.status = http::client_status(easy);
    head.content_length = http::client_announced_length(easy);
    // The sink judges the status first and never sees a length beyond the cap.
    const bool announced_too_large = head.content_length && *head.content_length > request.max_body;
    if (announced_too_large) head.content_length.reset();
    if (auto accepted = sink.on_head(head); !accepted) return accepted;
    if (announced_too_large) return request.too_large;
    return Ok{};
  }
};

size_t on_header(char*, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->body.note_activity();
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (!transfer.head_delivered) transfer.sink_status = transfer.deliver_head();
  if (transfer.sink_status && !transfer.body.admit(size * count)) {
    transfer.sink_status = transfer.request.too_large;
  }
  if (!transfer.sink_status) return CURL_WRITEFUNC_ERROR;
  transfer.sink.on_piece(std::span(reinterpret_cast<const std::uint8_t*>(data), size * count));
  return size * count;
}

// Runs once the connection (TLS included) is up, before the request is sent: from here
// on the read time-out applies.
int on_connected(void* user, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.connected = true;
  transfer.body.note_activity();
  return CURL_PREREQFUNC_OK;
}

// Called by libcurl at least once a second while the transfer runs.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.connected && transfer.read_timeout.count() > 0 &&
      transfer.body.idle_left(transfer.read_timeout) < http::Clock::duration::zero()) {
    return 1;
  }
  return 0;
}

}  // namespace

HttpClientSettings configure_update_client(HttpClientSettings settings) {
  settings.connect_timeout = UPDATE_CONNECT_TIMEOUT;
  settings.read_timeout = UPDATE_READ_TIMEOUT;
  return settings;
}

StatusOf<UpdateFailure> http_get(const HttpClientSettings& settings, const GetRequest& request,
                                 ResponseSink& sink) {
  if (http::curl_global_ready() != CURLE_OK) return UpdateFailure::client_setup;
  http::CurlEasy easy(curl_easy_init());
  if (!easy) return UpdateFailure::client_setup;
  auto headers = http::curl_list(http::curl_header_lines({{"Accept", request.accept}}, false));
  if (!headers) return UpdateFailure::client_setup;

  Transfer transfer{easy.get(), sink, request, settings.read_timeout,
                    http::BodySink(request.max_body)};
  CURL* e = easy.get();
  http::CurlOptions options(e);
  options.direct_only()
      .set(CURLOPT_URL, request.url.c_str())
      .set(CURLOPT_PROTOCOLS_STR, "https")
      .set(CURLOPT_HTTPHEADER, headers->get())
      .set(CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_BYTES)
      .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()))
      .set(CURLOPT_HEADERFUNCTION, on_header)
      .set(CURLOPT_HEADERDATA, &transfer)
      .set(CURLOPT_WRITEFUNCTION, on_body)
      .set(CURLOPT_WRITEDATA, &transfer)
      .set(CURLOPT_PREREQFUNCTION, on_connected)
      .set(CURLOPT_PREREQDATA, &transfer)
      .set(CURLOPT_XFERINFOFUNCTION, on_progress)
      .set(CURLOPT_XFERINFODATA, &transfer)
      .set(CURLOPT_NOPROGRESS, 0L);
  if (request.total_timeout) {
    options.set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout->count()));
  }
  options.trusting(settings.ca_file);
  if (options.result() != CURLE_OK) return UpdateFailure::client_setup;

  const CURLcode code = curl_easy_perform(e);
  if (!transfer.sink_status) return transfer.sink_status;
  if (code != CURLE_OK) return UpdateFailure::http_client;
  if (!transfer.head_delivered) return transfer.deliver_head();
  return Ok{};
}

}  // namespace nuvra::update
