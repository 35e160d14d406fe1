/*
 * Exercises check_request and normalize_method at their boundaries, mostly through error_of, which
 * turns a result into its refusal text or into an empty string on success. Row tables pair each
 * input with the expected method, error or kept headers.
 */
#include "net/request_checks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "net/error_texts.h"
#include "net/fetch_limits.h"

namespace nuvra::net {
namespace {

// A fixed point one hour past the clock's epoch, so the expected deadline can be computed exactly.
const auto NOW = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);

HttpFetchRequest get(std::string url) {
  return HttpFetchRequest{std::move(url), std::nullopt, std::nullopt, std::nullopt};
}

std::string error_of(HttpFetchRequest request) {
  auto checked = check_request(std::move(request), NOW);
  return checked ? "" : checked.error();
}

TEST(RequestChecksTest, UrlLengthIsCheckedBeforeParsing) {
  std::string prefix = "http://a.test/";
  // A URL of exactly MAX_URL_BYTES is accepted and one byte more is refused.
  EXPECT_EQ(error_of(get(prefix + std::string(MAX_URL_BYTES - prefix.size(), 'a'))), "");
  EXPECT_EQ(error_of(get(prefix + std::string(MAX_URL_BYTES - prefix.size() + 1, 'a'))),
            REFUSED_URL_TOO_LONG);
  // A string of spaces is not a URL, yet it gets the length error, which shows that the length
  // check runs first.
  EXPECT_EQ(error_of(get(std::string(MAX_URL_BYTES + 1, ' '))), REFUSED_URL_TOO_LONG);
  EXPECT_EQ(error_of(get("not a url")), REFUSED_URL_INVALID);
  EXPECT_EQ(error_of(get("http://")), REFUSED_URL_INVALID);
}

// No method means GET, and surrounding ASCII or Unicode space is trimmed. TRACE and CONNECT are
// tokens but are not allowed, and an inner space or a non-ASCII letter is refused.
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
    auto checked = check_request(request, NOW);
    if (row.sent) {
      ASSERT_TRUE(checked) << *row.given;
      EXPECT_EQ(checked->method, *row.sent);
    } else {
      EXPECT_EQ(checked ? "" : checked.error(), REFUSED_METHOD) << *row.given;
    }
  }
}

TEST(RequestChecksTest, HeaderCountCountsDroppedPairsToo) {
  HttpFetchRequest request = get("http://a.test/");
  // Host is dropped, so none of these pairs is kept, yet all of them count toward MAX_HEADERS.
  request.headers = HeaderList(MAX_HEADERS, {"Host", "x"});
  EXPECT_EQ(error_of(request), "");
  request.headers->emplace_back("Host", "x");
  EXPECT_EQ(error_of(request), REFUSED_TOO_MANY_HEADERS);
}

TEST(RequestChecksTest, HeaderBytesAtTheLimitAndOneOver) {
  // Runs once with a kept last header and once with a dropped one, to show that dropped bytes
  // count too.
  for (const char* last_name : {"x-last", "connection"}) {
    HttpFetchRequest request = get("http://a.test/");
    // 4 pairs of 8192 bytes each, the last one possibly dropped.
    std::string name_a(100, 'a');
    // Each name plus value is 8192 bytes, for example 100 + 8092 and 1 + 8191, so the four pairs
    // total 32768 and are accepted.
    request.headers = HeaderList{{name_a, std::string(8192 - 100, 'v')},
                                 {"b", std::string(8191, 'v')},
                                 {"c", std::string(8191, 'v')},
                                 {last_name, std::string(8192 - std::strlen(last_name), 'v')}};
    EXPECT_EQ(error_of(request), "") << last_name;
    request.headers->back().second.push_back('v');
    EXPECT_EQ(error_of(request), REFUSED_HEADERS_TOO_LARGE) << last_name;
  }
}

// A name is trimmed before the token check, so a padded Content-Type passes, but a colon, an empty
// or blank name, or a non-ASCII letter is refused. Non-ASCII bytes and tab pass in a value, while
// LF, CR, NUL and DEL do not.
TEST(RequestChecksTest, HeaderNamesAndValues) {
  struct Row {
    std::string name, value, error;
  } rows[] = {
      {" Content-Type ", "text/plain", ""},
      {"x:y", "1", std::string(REFUSED_HEADER_NAME)},
      {"", "1", std::string(REFUSED_HEADER_NAME)},
      {" ", "1", std::string(REFUSED_HEADER_NAME)},
      {"na\u00efve", "1", std::string(REFUSED_HEADER_NAME)},
      {"x-ok", "caf\u00e9\tdone ~", ""},
      {"x-bad", "a\nb", std::string(REFUSED_HEADER_VALUE)},
      {"x-bad", "a\rb", std::string(REFUSED_HEADER_VALUE)},
      {"x-bad", std::string("a\0b", 3), std::string(REFUSED_HEADER_VALUE)},
      {"x-bad", "a\x7f", std::string(REFUSED_HEADER_VALUE)},
      {"Connection", "a\nb", ""},  // dropped before its value is looked at
      {"bad name", "a\nb", std::string(REFUSED_HEADER_NAME)},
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
  auto checked = check_request(request, NOW);
  ASSERT_TRUE(checked);
  // Host, Transfer-Encoding, Proxy-Authorization, TE and Expect vanish, while X-Dup and x-dup both
  // stay, lower-cased and in order.
  EXPECT_EQ(checked->headers, (HeaderList{{"content-type", "a"}, {"x-dup", "1"}, {"x-dup", "2"}}));
}

TEST(RequestChecksTest, BodyAtTheLimitAndOneOverAndDeadline) {
  // The upper-case scheme and host and the default port 80 show that the URL is stored parsed,
  // since its href comes out normalized.
  HttpFetchRequest request = get("HTTP://A.test:80/");
  request.body = std::string(MAX_REQUEST_BODY_BYTES, 'b');
  auto checked = check_request(request, NOW);
  ASSERT_TRUE(checked);
  // No deadline was passed, so the default FETCH_DEADLINE applies.
  EXPECT_EQ(checked->deadline, NOW + FETCH_DEADLINE);
  EXPECT_EQ(checked->url.href(), "http://a.test/");
  request.body->push_back('b');
  EXPECT_EQ(error_of(request), REFUSED_BODY_TOO_LARGE);
}

}  // namespace
}  // namespace nuvra::net
