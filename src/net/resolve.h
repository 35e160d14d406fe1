// Name resolution for `http_fetch`: the system resolver runs on a detached thread of its
// own so that a hop waits for it at most a bounded time, and only public addresses come
// out. The clients are then pinned to exactly these addresses, so a name cannot resolve
// to a public address here and to a private one at connect time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/ip_address.h"
#include "base/result.h"

namespace nuvra::net {

// Looks a name up; nothing on failure. May block for as long as it likes and is called on
// a detached thread, so it must not refer to anything the caller owns.
using Resolver = std::function<std::optional<std::vector<SocketAddress>>(const std::string& name,
                                                                         std::uint16_t port)>;

// The system resolver (getaddrinfo, stream sockets), addresses in its order.
std::optional<std::vector<SocketAddress>> system_resolve(const std::string& name,
                                                         std::uint16_t port);

// Resolves `name` on a new detached thread and waits at most `longest_wait`; a thread that
// outlives the wait finishes on its own and its answer is dropped. The result is never
// empty: public addresses only, and IPv4 only while `tunnel_up`. Errors are the complete
// "dns: ..." and "bloqueado: ..." texts.
Result<std::vector<SocketAddress>> resolve_public_addresses(
    const std::string& name, std::uint16_t port, bool tunnel_up,
    std::chrono::milliseconds longest_wait, const Resolver& resolver = system_resolve);

}  // namespace nuvra::net
