#include "update/http_client.h"

#include <curl/curl.h>

#include <memory>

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
  std::optional<UpdateFailure> sink_failure;

  std::optional<UpdateFailure> deliver_head() {
    head_delivered = true;
    ResponseHead head;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &head.status);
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
  if (!transfer.head_delivered) transfer.sink_failure = transfer.deliver_head();
  if (!transfer.sink_failure) {
    transfer.sink_failure = transfer.sink.on_piece(
        std::span(reinterpret_cast<const std::uint8_t*>(data), size * count));
  }
  return transfer.sink_failure ? CURL_WRITEFUNC_ERROR : size * count;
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

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

UpdateClientSettings configure_update_client(UpdateClientSettings settings) {
  settings.connect_timeout = UPDATE_CONNECT_TIMEOUT;
  settings.read_timeout = UPDATE_READ_TIMEOUT;
  return settings;
}

std::optional<UpdateFailure> http_get(const UpdateClientSettings& settings,
                                      const GetRequest& request, ResponseSink& sink) {
  if (pin::curl_global_ready() != CURLE_OK) return UpdateFailure::client_setup;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return UpdateFailure::client_setup;
  const std::string accept = "Accept: " + request.accept;
  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, accept.c_str()));
  if (!headers) return UpdateFailure::client_setup;

  Transfer transfer{easy.get(), sink, settings.read_timeout};
  CURL* e = easy.get();
  bool set = curl_easy_setopt(e, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_PROXY, "") == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_BYTES) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                              static_cast<long>(settings.connect_timeout.count())) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, on_connected) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_PREREQDATA, &transfer) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  if (set && request.total_timeout) {
    set = curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                           static_cast<long>(request.total_timeout->count())) == CURLE_OK;
  }
  if (set && !settings.ca_file.empty()) {
    set = curl_easy_setopt(e, CURLOPT_CAINFO, settings.ca_file.c_str()) == CURLE_OK &&
          curl_easy_setopt(e, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  if (!set) return UpdateFailure::client_setup;

  const CURLcode code = curl_easy_perform(e);
  if (transfer.sink_failure) return transfer.sink_failure;
  if (code != CURLE_OK) return UpdateFailure::http_client;
  if (!transfer.head_delivered) return transfer.deliver_head();
  return std::nullopt;
}

}  // namespace nuvra::update
