#include "http/request_setup.h"

#include <gtest/gtest.h>

namespace nuvra::http {
namespace {

TEST(ResolveLine, PinsTheNameAndPortToEveryAddressIpv6InBrackets) {
  const std::vector<SocketAddress> addresses = {
      {IpAddress::v4(198, 18, 0, 2), 1},
      {IpAddress::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}), 2}};
  EXPECT_EQ(resolve_line("api.test", 8443, addresses), "api.test:8443:198.18.0.2,[2001:db8::1]");
  EXPECT_EQ(resolve_line("a.test", 80, std::span(addresses).first(1)), "a.test:80:198.18.0.2");
  const auto list = resolve_list("a.test", 80, std::span(addresses).first(1));
  ASSERT_TRUE(list);
  EXPECT_STREQ(list->get()->data, "a.test:80:198.18.0.2");
  EXPECT_EQ(list->get()->next, nullptr);
}

TEST(BodyToSend, EachClientsRuleByTable) {
  struct Row {
    const char* method;
    std::optional<std::string_view> given;
    std::optional<std::string_view> as_given;
    std::optional<std::string_view> empty_for_post_put_patch;
  };
  const Row rows[] = {
      {"GET", std::nullopt, std::nullopt, std::nullopt},
      {"GET", "", "", ""},
      {"GET", "x", "x", "x"},
      {"DELETE", std::nullopt, std::nullopt, std::nullopt},
      {"POST", std::nullopt, std::nullopt, ""},
      {"PUT", std::nullopt, std::nullopt, ""},
      {"PATCH", std::nullopt, std::nullopt, ""},
      {"POST", "x", "x", "x"},
      {"OPTIONS", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.method) + (row.given ? " with a body" : " without a body"));
    EXPECT_EQ(body_to_send(row.method, row.given, BodyRule::as_given), row.as_given);
    EXPECT_EQ(body_to_send(row.method, row.given, BodyRule::empty_for_post_put_patch),
              row.empty_for_post_put_patch);
  }
}

}  // namespace
}  // namespace nuvra::http
