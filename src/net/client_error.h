// Detail texts of general HTTP client failures, and the scrubbing that keeps URLs (which
// may carry tokens) out of every detail that reaches the page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nuvra::net {

// What the general HTTP client tells about one failure.
struct ClientError {
  // The transfer could not be set up, failed before the response head, or failed reading the body.
  enum class Kind { builder, request, body };
  struct Cause {
    std::string message;
    bool from_client = false;  // itself an error of the HTTP client (skipped in the detail)
  };

  Kind kind = Kind::request;
  bool timeout = false;          // the client's or the OS's time-out, anywhere in the chain
  bool connect_failure = false;  // a failed connect anywhere in the chain
  std::vector<Cause> causes;     // first cause first
};

// "tempo esgotado (timeout)" for a time-out; otherwise a word for the kind of failure
// followed by ": <message>" for each cause that is not the client's own, redacted.
std::string describe_request_error(const ClientError& error);

// Replaces every http:// or https:// URL (any case, up to the next Unicode white space)
// by "<url>" and cuts the result to its first 300 code points.
std::string redact_error_text(std::string_view text);

}  // namespace nuvra::net
