// Fixed limits of one `http_fetch` call. They bound what a page can make the host send,
// wait for and hold in memory.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>

namespace nuvra::net {

inline constexpr std::size_t MAX_URL_BYTES = 8192;
inline constexpr std::array<std::string_view, 7> ALLOWED_METHODS = {
    "GET", "PUT", "POST", "HEAD", "PATCH", "DELETE", "OPTIONS"};
inline constexpr std::size_t MAX_HEADERS = 64;
inline constexpr std::size_t MAX_HEADER_BYTES = 32768;
inline constexpr std::size_t MAX_REQUEST_BODY_BYTES = 2 * 1024 * 1024;
// Fields the client writes itself or that would let a page steer the connection.
inline constexpr std::array<std::string_view, 11> DROPPED_REQUEST_HEADERS = {"host",
                                                                             "content-length",
                                                                             "transfer-encoding",
                                                                             "connection",
                                                                             "keep-alive",
                                                                             "te",
                                                                             "trailer",
                                                                             "upgrade",
                                                                             "expect",
                                                                             "proxy-authorization",
                                                                             "proxy-connection"};
inline constexpr std::chrono::milliseconds FETCH_DEADLINE{25'000};
inline constexpr std::chrono::milliseconds MAX_DNS_WAIT{10'000};
inline constexpr std::chrono::milliseconds MAX_CONNECT_WAIT{10'000};
inline constexpr int MAX_REDIRECTS = 5;
inline constexpr std::size_t MAX_RESPONSE_BYTES = 134'217'728;

}  // namespace nuvra::net
