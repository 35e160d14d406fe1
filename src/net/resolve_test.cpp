/*
 * Drives resolve_public_addresses with scripted resolvers. The outcome helper flattens a result
 * into space-separated address text or into the error text, so each case compares one string.
 */
#include "net/resolve.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "net/error_texts.h"

namespace nuvra::net {
namespace {

using namespace std::chrono_literals;

// Tries the text as IPv4 first and switches the family to v6 only when that parse fails.
SocketAddress at(const std::string& text, std::uint16_t port = 443) {
  SocketAddress address{{}, port};
  if (inet_pton(AF_INET, text.c_str(), address.ip.bytes.data()) != 1) {
    address.ip.family = IpAddress::Family::v6;
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), address.ip.bytes.data()), 1);
  }
  return address;
}

Resolver answering(std::optional<std::vector<SocketAddress>> answer) {
  // The answer is captured by value, because the resolver runs on a detached thread that must not
  // refer to anything the caller owns.
  return [answer](const std::string&, std::uint16_t) { return answer; };
}

std::string outcome(const Result<std::vector<SocketAddress>>& result) {
  if (!result) return result.error();
  std::string out;
  for (const auto& address : *result) {
    out += (out.empty() ? "" : " ") + ip_text(address.ip);
  }
  return out;
}

TEST(ResolvePublicAddressesTest, FiltersAndFailures) {
  using Answer = std::optional<std::vector<SocketAddress>>;
  const std::vector<SocketAddress> mixed = {at("10.0.0.1"), at("2600::1"), at("198.18.0.5"),
                                            at("::1"), at("8.8.8.8")};
  struct Row {
    Answer answer;
    bool tunnel_up;
    std::string expected;
  } rows[] = {
      {mixed, false, "2600::1 198.18.0.5 8.8.8.8"},
      {mixed, true, "198.18.0.5 8.8.8.8"},
      {std::vector{at("127.0.0.1")}, false, std::string(BLOCKED_NOT_PUBLIC)},
      {std::vector{at("fd00::1"), at("2600::1")}, true, std::string(BLOCKED_IPV6_IN_TUNNEL)},
      {std::vector{at("fd00::1"), at("10.0.0.1")}, true, std::string(BLOCKED_NOT_PUBLIC)},
      {std::vector<SocketAddress>{}, false, std::string(DNS_NO_ADDRESS)},
      {std::nullopt, false, std::string(DNS_FAILED)},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(outcome(resolve_public_addresses("name.test", 443, row.tunnel_up, 1s,
                                               answering(row.answer))),
              row.expected);
  }
}

TEST(ResolvePublicAddressesTest, ResolverGetsNameAndPortAndAThrowIsAFailure) {
  std::string seen;
  auto result = resolve_public_addresses(
      "x.test", 8080, false, 5s, [&seen](const std::string& name, std::uint16_t port) {
        seen = name + ":" + std::to_string(port);
        return std::optional(std::vector{SocketAddress{at("8.8.8.8").ip, port}});
      });
  // The resolver writes seen before the channel is marked done, and the wait returns only after
  // done, so seen is already set here.
  EXPECT_EQ(seen, "x.test:8080");
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)[0].port, 8080);

  auto thrown = resolve_public_addresses(
      "x.test", 80, false, 5s,
      [](const std::string&, std::uint16_t) -> std::optional<std::vector<SocketAddress>> {
        throw std::runtime_error("boom");
      });
  EXPECT_EQ(outcome(thrown), DNS_FAILED);
}

TEST(ResolvePublicAddressesTest, SlowResolverTimesOutAfterTheWaitAndFinishesOnItsOwn) {
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  auto finished = std::make_shared<std::promise<void>>();
  // Everything the slow resolver uses is held through shared pointers or a shared future, so it
  // stays alive after the call and the test have returned.
  auto slow = [released, finished](const std::string&, std::uint16_t) {
    released.wait_for(10s);
    finished->set_value();
    return std::optional(std::vector{at("8.8.8.8")});
  };
  auto start = std::chrono::steady_clock::now();
  auto result = resolve_public_addresses("slow.test", 443, false, 150ms, slow);
  auto waited = std::chrono::steady_clock::now() - start;
  // The answer comes only once released below, so a time-out shows the wait ended first.
  EXPECT_EQ(outcome(result), DNS_TIMEOUT);
  // wait_until gives up only at its deadline, so the call lasts at least the 150 ms allowed.
  EXPECT_GE(waited, 150ms);
  // The detached thread sends into a channel nobody reads any more, then ends.
  release->set_value();
  auto done = finished->get_future();
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace nuvra::net
