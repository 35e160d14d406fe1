#include "net/resolve.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "net/address_rules.h"
#include "net/error_texts.h"
#include "platform/name_lookup.h"

namespace nuvra::net {
namespace {

// The one-message channel between a resolver thread and the hop that waits for it. Both
// sides hold it, so whichever ends last frees it.
struct ResolutionChannel {
  std::mutex mutex;
  std::condition_variable arrived;
  bool done = false;                                 // guarded by mutex
  std::optional<std::vector<SocketAddress>> answer;  // guarded by mutex
};

void resolve_host_thread(std::shared_ptr<ResolutionChannel> channel, Resolver resolver,
                         std::string name, std::uint16_t port) {
  std::optional<std::vector<SocketAddress>> answer;
  try {
    answer = resolver(name, port);
  } catch (...) {
    // A throwing resolver counts as a failed lookup.
  }
  std::lock_guard lock(channel->mutex);
  channel->answer = std::move(answer);
  channel->done = true;
  channel->arrived.notify_one();
}

}  // namespace

std::optional<std::vector<SocketAddress>> system_resolve(const std::string& name,
                                                         std::uint16_t port) {
  auto found = platform::look_up_host(name);
  if (!found) return std::nullopt;
  std::vector<SocketAddress> addresses;
  addresses.reserve(found->size());
  for (const IpAddress& ip : *found) addresses.push_back(SocketAddress{ip, port});
  return addresses;
}

Result<std::vector<SocketAddress>> resolve_public_addresses(const std::string& name,
                                                            std::uint16_t port, bool tunnel_up,
                                                            std::chrono::milliseconds longest_wait,
                                                            const Resolver& resolver) {
  auto channel = std::make_shared<ResolutionChannel>();
  const auto give_up = std::chrono::steady_clock::now() + longest_wait;
  try {
    std::thread(resolve_host_thread, channel, resolver, name, port).detach();
  } catch (const std::system_error&) {
    // Without a thread there is no bounded way to resolve; fail rather than block.
    return Error{std::string(DNS_FAILED)};
  }
  std::optional<std::vector<SocketAddress>> answer;
  {
    std::unique_lock lock(channel->mutex);
    if (!channel->arrived.wait_until(lock, give_up, [&] { return channel->done; })) {
      return Error{std::string(DNS_TIMEOUT)};
    }
    if (!channel->answer) return Error{std::string(DNS_FAILED)};
    answer = std::move(channel->answer);
  }
  if (answer->empty()) return Error{std::string(DNS_NO_ADDRESS)};
  std::erase_if(*answer, [](const SocketAddress& a) { return !is_public_ip(a.ip); });
  if (answer->empty()) return Error{std::string(BLOCKED_NOT_PUBLIC)};
  if (tunnel_up) {
    std::erase_if(*answer, [](const SocketAddress& a) { return !a.ip.is_v4(); });
    if (answer->empty()) return Error{std::string(BLOCKED_IPV6_IN_TUNNEL)};
  }
  return std::move(*answer);
}

}  // namespace nuvra::net
