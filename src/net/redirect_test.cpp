/*
 * Table tests for redirect_target, follow_redirect and same_origin on parsed URLs, with no
 * transport involved. Each follow_redirect case starts from post_state: seven headers, four
 * describing the body and two carrying credentials, so the remaining header count shows what was
 * removed.
 */
#include "net/redirect.h"

#include <gtest/gtest.h>

#include "net/error_texts.h"

namespace nuvra::net {
namespace {

// Parses an absolute URL, marking the test failed if it does not parse.
url::Url url(const char* text) {
  auto parsed = url::parse_url(text);
  EXPECT_TRUE(parsed) << text;
  return *parsed;
}

// Flattens a result to one string: the target's href, "final", or "error: " plus the text.
std::string target_of(const char* current, std::uint16_t status, const HeaderList& headers) {
  auto target = redirect_target(url(current), status, headers);
  if (!target) return "error: " + target.error();
  return *target ? (*target)->href() : "final";
}

TEST(RedirectTargetTest, StatusesLocationsAndResolution) {
  struct Row {
    std::uint16_t status;
    HeaderList headers;
    std::string expected;
  } rows[] = {
      {301, {{"location", "/next"}}, "https://a.test/next"},
      {302, {{"location", "b?x=1"}}, "https://a.test/dir/b?x=1"},
      {303, {{"location", "//other.test/p"}}, "https://other.test/p"},
      {307, {{"location", "HTTP://B.TEST:80/"}}, "http://b.test/"},
      {308, {{"location", "ftp://files.test/"}}, "ftp://files.test/"},
      {302, {{"location", "/first"}, {"location", "/second"}}, "https://a.test/first"},
      {302, {{"x-other", "1"}}, "final"},
      {300, {{"location", "/x"}}, "final"},
      {304, {{"location", "/x"}}, "final"},
      {305, {{"location", "/x"}}, "final"},
      {306, {{"location", "/x"}}, "final"},
      {200, {{"location", "/x"}}, "final"},
      {302, {{"location", "/caf\xc3\xa9"}}, "error: " + std::string(SEND_BAD_REDIRECT)},
      {302, {{"location", "/a\x01"}}, "error: " + std::string(SEND_BAD_REDIRECT)},
      {302, {{"location", "http://[::1"}}, "error: " + std::string(SEND_BAD_REDIRECT)},
      {302, {{"location", "https://a.test:99999/"}}, "error: " + std::string(SEND_BAD_REDIRECT)},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(target_of("https://a.test/dir/page", row.status, row.headers), row.expected)
        << row.status << " " << (row.headers.empty() ? "" : row.headers[0].second);
  }
}

RequestState post_state(const char* method, const char* at = "https://a.test/form") {
  RequestState state;
  state.url = url(at);
  state.method = method;
  state.body = "payload";
  state.headers = {{"content-type", "text/plain"},
                   {"content-encoding", "gzip"},
                   {"content-language", "pt"},
                   {"content-location", "/x"},
                   {"authorization", "Bearer t"},
                   {"cookie", "c=1"},
                   {"x-keep", "1"}};
  return state;
}

TEST(FollowRedirectTest, MethodChanges) {
  struct Row {
    const char* method;
    std::uint16_t status;
    const char* next_method;
  } rows[] = {
      {"POST", 301, "GET"},   {"POST", 302, "GET"},  {"POST", 303, "GET"}, {"POST", 307, "POST"},
      {"POST", 308, "POST"},  {"PUT", 301, "PUT"},   {"PUT", 302, "PUT"},  {"PUT", 303, "GET"},
      {"DELETE", 303, "GET"}, {"HEAD", 303, "HEAD"}, {"GET", 303, "GET"},  {"PATCH", 307, "PATCH"},
  };
  for (const auto& row : rows) {
    RequestState state = post_state(row.method);
    // The target is same-origin, so only a change to GET removes headers.
    ASSERT_TRUE(follow_redirect(state, row.status, url("https://a.test/next")));
    EXPECT_EQ(state.method, row.next_method) << row.method << " " << row.status;
    // PUT after 301 or 302 keeps its method; only POST changes there.
    bool became_get = std::string(row.next_method) == "GET" && std::string(row.method) != "GET";
    EXPECT_EQ(state.body.has_value(), !became_get) << row.method << " " << row.status;
    // Three remain after the four body headers go; the credentials stay since the origin does not
    // change.
    EXPECT_EQ(state.headers.size(), became_get ? 3u : 7u) << row.method << " " << row.status;
    EXPECT_EQ(state.url.href(), "https://a.test/next");
    EXPECT_EQ(state.redirect_count, 1);
  }
}

TEST(FollowRedirectTest, CredentialsDroppedOnOriginChangeOnly) {
  struct Row {
    const char* target;
    bool keeps_credentials;
  } rows[] = {
      {"https://a.test/other", true},  {"https://a.test:443/explicit-default", true},
      {"https://b.test/", false},      {"http://a.test/", false},
      {"https://a.test:8443/", false}, {"https://A.TEST/upper", true},
  };
  for (const auto& row : rows) {
    RequestState state = post_state("POST");
    // 307 never changes the method, so any removal here comes from the origin check alone.
    ASSERT_TRUE(follow_redirect(state, 307, url(row.target)));
    bool kept = std::any_of(state.headers.begin(), state.headers.end(),
                            [](const auto& f) { return f.first == "authorization"; }) &&
                std::any_of(state.headers.begin(), state.headers.end(),
                            [](const auto& f) { return f.first == "cookie"; });
    // An explicit :443 and an upper-case host both count as the first origin.
    EXPECT_EQ(kept, row.keeps_credentials) << row.target;
  }
}

TEST(FollowRedirectTest, RemovedHeadersStayRemovedAndTheSixthIsRefused) {
  RequestState state = post_state("GET");
  // A second cookie field checks that removal takes every field with that name.
  state.headers.emplace_back("cookie", "second");
  ASSERT_TRUE(follow_redirect(state, 302, url("https://b.test/")));
  // Back to the first origin; the dropped credentials do not return.
  ASSERT_TRUE(follow_redirect(state, 302, url("https://a.test/back")));
  EXPECT_TRUE(std::none_of(state.headers.begin(), state.headers.end(), [](const auto& f) {
    return f.first == "cookie" || f.first == "authorization";
  }));
  // Three more redirects bring the count to five.
  for (int i = 2; i < 5; ++i) ASSERT_TRUE(follow_redirect(state, 302, url("https://a.test/again")));
  EXPECT_EQ(state.redirect_count, 5);
  auto sixth = follow_redirect(state, 302, url("https://a.test/too-far"));
  ASSERT_FALSE(sixth);
  EXPECT_EQ(sixth.error(), SEND_TOO_MANY_REDIRECTS);
}

TEST(SameOriginTest, HostTextsAndDefaultPorts) {
  EXPECT_TRUE(same_origin(url("http://a.test/"), url("http://a.test:80/x")));
  EXPECT_FALSE(same_origin(url("http://a.test/"), url("https://a.test/")));
  EXPECT_FALSE(same_origin(url("http://a.test/"), url("http://b.a.test/")));
  // Two differently written literal hosts are different origins.
  EXPECT_FALSE(same_origin(url("http://1.2.3.4/"), url("http://[::102:304]/")));
  // Different schemes alone make the origins differ.
  EXPECT_FALSE(same_origin(url("http://a.test/"), url("mailto:x@a.test")));
}

}  // namespace
}  // namespace nuvra::net
