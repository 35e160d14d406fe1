#include "update/http_client.h"

#include <curl/curl.h>

#include "pin/curl_setup.h"

namespace nuvra::update {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl hands the body over in pieces of up to this size.
constexpr long RECEIVE_BUFFER_BYTES = 256 * 1024;

struct Transfer {
  CURL* easy = nullptr;
  ResponseSink& sink;
  std::chrono::milliseconds read_timeout;
  bool connected = false;
  Clock::time_point last_data = Clock::now();
  bool head_delivered = false;
  // The sink's answer so far: a failure stops the transfer.
  StatusOf<UpdateFailure> sink_status = Ok{};

  StatusOf<UpdateFailure> deliver_head() {
    head_delivered = true;
    ResponseHead head;
    head.status = pin::client_status(easy);
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
      head.content_length = static_cast<std::uint64_t>(length);
    }
    return sink.on_head(head);
  }
};

size_t on_header(char*, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->last_data = Clock::now();
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.last_data = Clock::now();
  if (!transfer.head_delivered) transfer.sink_status = transfer.deliver_head();
  if (transfer.sink_status) {
    transfer.sink_status = transfer.sink.on_piece(
        std::span(reinterpret_cast<const std::uint8_t*>(data), size * count));
  }
  return transfer.sink_status ? size * count : CURL_WRITEFUNC_ERROR;
}

// Runs once the connection (TLS included) is up, before the request is sent: from here
// on the read time-out applies.
int on_connected(void* user, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.connected = true;
  transfer.last_data = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// Called by libcurl at least once a second while the transfer runs.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.connected && transfer.read_timeout.count() > 0 &&
      Clock::now() - transfer.last_data > transfer.read_timeout) {
    return 1;
  }
  return 0;
}

}  // namespace

UpdateClientSettings configure_update_client(UpdateClientSettings settings) {
  settings.connect_timeout = UPDATE_CONNECT_TIMEOUT;
  settings.read_timeout = UPDATE_READ_TIMEOUT;
  return settings;
}

StatusOf<UpdateFailure> http_get(const UpdateClientSettings& settings, const GetRequest& request,
                                 ResponseSink& sink) {
  if (pin::curl_global_ready() != CURLE_OK) return UpdateFailure::client_setup;
  pin::CurlEasy easy(curl_easy_init());
  if (!easy) return UpdateFailure::client_setup;
  auto headers = pin::curl_list(pin::curl_header_lines({{"Accept", request.accept}}, false));
  if (!headers) return UpdateFailure::client_setup;

  Transfer transfer{easy.get(), sink, settings.read_timeout};
  CURL* e = easy.get();
  pin::CurlOptions options(e);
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
