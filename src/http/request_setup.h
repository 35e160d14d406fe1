// The parts of a request that every client of the program sets the same way on libcurl: the
// resolve line that pins a name to checked addresses, and the method and body.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/ip_address.h"
#include "base/result.h"
#include "http/curl_setup.h"

namespace nuvra::http {

// "host:port:address[,address...]" for CURLOPT_RESOLVE: libcurl then connects to these
// addresses only (IPv6 ones in brackets) and never looks the name up itself. The addresses'
// own ports are not used.
std::string resolve_line(std::string_view host, std::uint16_t port,
                         std::span<const SocketAddress> addresses);
// The same line as the one-entry list libcurl reads. Fails only when libcurl cannot allocate.
Result<CurlList> resolve_list(std::string_view host, std::uint16_t port,
                              std::span<const SocketAddress> addresses);

// Sets the request's method and body: HEAD as libcurl's request without a response body
// (which never sends a body either), any other method by its name, and the body, when there
// is one, with its Content-Length. `method` is copied; `body` must outlive the transfer.
void set_method_and_body(CurlOptions& options, const std::string& method,
                         std::optional<std::string_view> body);

}  // namespace nuvra::http
