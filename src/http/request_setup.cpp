/*
 * Builds the libcurl settings every request shares: the CURLOPT_RESOLVE entry that pins a host and
 * port, and the method and body options.
 */
#include "http/request_setup.h"

namespace nuvra::http {

std::string resolve_line(std::string_view host, std::uint16_t port,
                         std::span<const SocketAddress> addresses) {
  std::string line = std::string(host) + ":" + std::to_string(port) + ":";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    // A comma goes before every address but the first: two addresses give "h:80:a,b", and none
    // leaves the line ending in ":" after the port.
    line += (i == 0 ? "" : ",") + ip_host_text(addresses[i].ip);
  }
  return line;
}

Result<CurlList> resolve_list(std::string_view host, std::uint16_t port,
                              std::span<const SocketAddress> addresses) {
  const std::string line = resolve_line(host, port, addresses);
  return curl_list(std::span(&line, 1));
}

void set_method_and_body(CurlOptions& options, const std::string& method,
                         std::optional<std::string_view> body) {
  if (body) {
    // The size is set before the pointer, so libcurl sends exactly body->size() bytes instead of
    // measuring up to a NUL.
    options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()))
        .set(CURLOPT_POSTFIELDS, body->data());
  }
  // HEAD goes through NOBODY rather than a custom method name, so libcurl does not wait for a body
  // that never comes.
  if (method == "HEAD") {
    options.set(CURLOPT_NOBODY, 1L);
  } else {
    options.set(CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

}  // namespace nuvra::http
