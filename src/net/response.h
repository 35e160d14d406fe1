// The last stage of `http_fetch`: the final response's body read within the limits and
// turned into the record the page receives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/client_error.h"
#include "net/records.h"

namespace nuvra::net {

// A response of the general HTTP client whose head has arrived and whose body has not
// been read yet. Dropping it closes the connection.
class GeneralResponse {
 public:
  virtual ~GeneralResponse() = default;
  virtual std::uint16_t status() const = 0;
  // Header fields in arrival order, names lower-case.
  virtual const HeaderList& headers() const = 0;
  // The body's announced length (Content-Length), when known before reading.
  virtual std::optional<std::uint64_t> announced_length() const = 0;
  // Reads the body to its end, but stops once more than `limit` bytes have arrived (and
  // then returns those limit + 1 bytes). Each wait for more bytes is bounded by the hop's
  // budget; a failure is the client's own error.
  virtual Result<std::string, ClientError> read_body(std::size_t limit) = 0;
};

// Reads and decodes the final general-path response. Errors are complete "body: ..." texts.
Result<HttpFetchResponse> read_response_body(GeneralResponse& response, std::string_view method);

// Filtered headers, the body decoded by its Content-Type charset (UTF-8 when none or
// unknown), the status as received. Never fails. Takes the body by value: a well-formed
// UTF-8 body becomes the record's text without a copy.
HttpFetchResponse build_fetch_response(std::uint16_t status, const HeaderList& headers,
                                       std::string body);

// Each name once, in order of first appearance, with all its values in arrival order;
// set-cookie and set-cookie2 removed; a value that is not tab or visible ASCII becomes "".
HeaderList filter_response_headers(const HeaderList& headers);

// The charset parameter of the first Content-Type field, as the label to look up.
std::optional<std::string> charset_label(const HeaderList& headers);

}  // namespace nuvra::net
