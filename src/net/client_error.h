// Detail texts of general HTTP client failures, and the scrubbing that keeps URLs (which
// may carry tokens) out of every detail that reaches the page.
#pragma once

#include <string>
#include <string_view>

namespace nuvra::net {

// What the general HTTP client tells about one failure.
struct ClientError {
  // The transfer could not be set up, failed before the response head, or failed reading the body.
  enum class Kind { builder, request, body };

  Kind kind = Kind::request;
  bool timeout = false;          // the client's or the OS's time-out
  bool connect_failure = false;  // the connection (TCP or TLS) could not be made
  std::string cause;             // libcurl's message; empty when there is none
};

// "tempo esgotado (timeout)" for a time-out; otherwise a word for the kind of failure
// followed by ": <cause>" when there is one, redacted.
std::string describe_request_error(const ClientError& error);

// Replaces every http:// or https:// URL (any case, up to the next Unicode white space)
// by "<url>" and cuts the result to its first 300 code points.
std::string redact_error_text(std::string_view text);

}  // namespace nuvra::net
