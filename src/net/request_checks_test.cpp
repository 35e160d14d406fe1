#include "net/request_checks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "net/error_texts.h"
#include "net/fetch_limits.h"

namespace nuvra::net {
namespace {

const auto kNow = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);

HttpFetchRequest get(std::string url) {
  return HttpFetchRequest{std::move(url), std::nullopt, std::nullopt, std::nullopt};
}

std::string error_of(HttpFetchRequest request) {
  auto checked = check_request(std::move(request), kNow);
  return checked ? "" : checked.error();
}

TEST(RequestChecksTest, UrlLengthIsCheckedBeforeParsing) {
  std::string prefix = "http://a.test/";
  EXPECT_EQ(error_of(get(prefix + std::string(MAX_URL_BYTES - prefix.size(), 'a'))), "");
  EXPECT_EQ(error_of(get(prefix + std::string(MAX_URL_BYTES - prefix.size() + 1, 'a'))),
            kRefusedUrlTooLong);
  EXPECT_EQ(error_of(get(std::string(MAX_URL_BYTES + 1, ' '))), kRefusedUrlTooLong);
  EXPECT_EQ(error_of(get("not a url")), kRefusedUrlInvalid);
  EXPECT_EQ(error_of(get("http://")), kRefusedUrlInvalid);
}

TEST(RequestChecksTest, Methods) {
  struct Row {
    std::optional<std::string> given;
    std::optional<std::string> sent;
  } rows[] = {
      {std::nullopt, "GET"},      {"get", "GET"},
      {" Get\t", "GET"},          {"PATCH", "PATCH"},
      {"options", "OPTIONS"},     {"\u00a0delete\u3000", "DELETE"},
      {"TRACE", std::nullopt},    {"CONNECT", std::nullopt},
      {"", std::nullopt},         {"  ", std::nullopt},
      {"G\u00c9T", std::nullopt}, {"FOO", std::nullopt},
      {"GE T", std::nullopt},
  };
  for (const auto& row : rows) {
    HttpFetchRequest request = get("http://a.test/");
    request.method = row.given;
    auto checked = check_request(request, kNow);
    if (row.sent) {
      ASSERT_TRUE(checked) << *row.given;
      EXPECT_EQ(checked->method, *row.sent);
    } else {
      EXPECT_EQ(checked ? "" : checked.error(), kRefusedMethod) << *row.given;
    }
  }
}

TEST(RequestChecksTest, HeaderCountCountsDroppedPairsToo) {
  HttpFetchRequest request = get("http://a.test/");
  request.headers = HeaderList(MAX_HEADERS, {"Host", "x"});
  EXPECT_EQ(error_of(request), "");
  request.headers->emplace_back("Host", "x");
  EXPECT_EQ(error_of(request), kRefusedTooManyHeaders);
}

TEST(RequestChecksTest, HeaderBytesAtTheLimitAndOneOver) {
  for (const char* last_name : {"x-last", "connection"}) {
    HttpFetchRequest request = get("http://a.test/");
    // 4 pairs of 8192 bytes each, the last one possibly dropped.
    std::string name_a(100, 'a');
    request.headers = HeaderList{{name_a, std::string(8192 - 100, 'v')},
                                 {"b", std::string(8191, 'v')},
                                 {"c", std::string(8191, 'v')},
                                 {last_name, std::string(8192 - std::strlen(last_name), 'v')}};
    EXPECT_EQ(error_of(request), "") << last_name;
    request.headers->back().second.push_back('v');
    EXPECT_EQ(error_of(request), kRefusedHeadersTooLarge) << last_name;
  }
}

TEST(RequestChecksTest, HeaderNamesAndValues) {
  struct Row {
    std::string name, value, error;
  } rows[] = {
      {" Content-Type ", "text/plain", ""},
      {"x:y", "1", std::string(kRefusedHeaderName)},
      {"", "1", std::string(kRefusedHeaderName)},
      {" ", "1", std::string(kRefusedHeaderName)},
      {"na\u00efve", "1", std::string(kRefusedHeaderName)},
      {"x-ok", "caf\u00e9\tdone ~", ""},
      {"x-bad", "a\nb", std::string(kRefusedHeaderValue)},
      {"x-bad", "a\rb", std::string(kRefusedHeaderValue)},
      {"x-bad", std::string("a\0b", 3), std::string(kRefusedHeaderValue)},
      {"x-bad", "a\x7f", std::string(kRefusedHeaderValue)},
      {"Connection", "a\nb", ""},  // dropped before its value is looked at
      {"bad name", "a\nb", std::string(kRefusedHeaderName)},
  };
  for (const auto& row : rows) {
    HttpFetchRequest request = get("http://a.test/");
    request.headers = HeaderList{{row.name, row.value}};
    EXPECT_EQ(error_of(request), row.error) << row.name;
  }
}

TEST(RequestChecksTest, KeptHeadersAreLowerCasedInOrderAndDroppedOnesVanish) {
  HttpFetchRequest request = get("http://a.test/");
  request.headers = HeaderList{{" Content-Type ", "a"},
                               {"Host", "evil"},
                               {"X-Dup", "1"},
                               {"Transfer-Encoding", "chunked"},
                               {"x-dup", "2"},
                               {"Proxy-Authorization", "p"},
                               {"TE", "t"},
                               {"Expect", "100-continue"}};
  auto checked = check_request(request, kNow);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->headers, (HeaderList{{"content-type", "a"}, {"x-dup", "1"}, {"x-dup", "2"}}));
}

TEST(RequestChecksTest, BodyAtTheLimitAndOneOverAndDeadline) {
  HttpFetchRequest request = get("HTTP://A.test:80/");
  request.body = std::string(MAX_REQUEST_BODY_BYTES, 'b');
  auto checked = check_request(request, kNow);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->deadline, kNow + FETCH_DEADLINE);
  EXPECT_EQ(checked->url.href(), "http://a.test/");
  request.body->push_back('b');
  EXPECT_EQ(error_of(request), kRefusedBodyTooLarge);
}

}  // namespace
}  // namespace nuvra::net
