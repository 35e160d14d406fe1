// The updater's HTTP client: libcurl over HTTPS only, no redirects, no proxy, with a
// connect time-out, a read time-out counted afresh whenever data arrives, and an optional
// total time-out. The body is handed over piece by piece as it arrives.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "update/update_error.h"

namespace nuvra::update {

struct HttpClientSettings {
  // Longest wait for the TCP connection and the TLS handshake.
  std::chrono::milliseconds connect_timeout{0};
  // Longest wait for the next data once connected; 0 for none.
  std::chrono::milliseconds read_timeout{0};
  // A file of certificate authorities trusted instead of the system's; empty for the
  // system's. Only the tests' own servers need one.
  std::string ca_file;
};

inline constexpr std::chrono::milliseconds UPDATE_CONNECT_TIMEOUT = std::chrono::seconds(15);
inline constexpr std::chrono::milliseconds UPDATE_READ_TIMEOUT = std::chrono::seconds(30);

// The settings with the connect time-out at 15 s and the read time-out at 30 s; the rest
// is left as it was.
HttpClientSettings configure_update_client(HttpClientSettings settings);

// What a response announces before its body.
struct ResponseStart {
  long status = 0;
  // From Content-Length; nothing when absent or not a number.
  std::optional<std::uint64_t> content_length;
};

// Receives one response. Returning a failure stops the transfer with it.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // Once, before any piece. The length is never above the request's cap: a head announcing
  // more reaches the sink without it, and once the sink has accepted the head the transfer
  // stops with the request's too_large.
  virtual StatusOf<UpdateFailure> on_head(const ResponseStart& head) = 0;
  // The pieces in order, never past the request's cap.
  virtual void on_piece(std::span<const std::uint8_t> piece) = 0;
};

struct GetRequest {
  std::string url;
  // The Accept field.
  std::string accept;
  // Bounds the whole exchange, from connecting to the last byte.
  std::optional<std::chrono::milliseconds> total_timeout;
  // The largest body accepted, and the failure of a longer one, which stops the transfer
  // at a head announcing more, or before the piece that would pass the cap reaches the sink.
  std::uint64_t max_body = 0;
  UpdateFailure too_large = UpdateFailure::http_client;
};

// Runs one GET. Ok when the response was received whole (the sink has seen its head and
// every piece); otherwise http_client, client_setup, the request's too_large, or the sink's
// own failure.
StatusOf<UpdateFailure> http_get(const HttpClientSettings& settings, const GetRequest& request,
                                 ResponseSink& sink);

}  // namespace nuvra::update
