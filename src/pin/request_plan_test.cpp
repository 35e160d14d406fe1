/*
 * Checks plan_request case by case against the rules stated in request_plan.h: the server name and
 * Host header derived from host and port, how caller headers replace Host and suppress the default
 * Accept, the exact refusal text for each kind of unsendable input, and which methods send an
 * empty body. Every test starts from the valid GET built by get() and changes only what it
 * examines, so a failure points at that change.
 */
#include "pin/request_plan.h"

#include <gtest/gtest.h>

namespace nuvra::pin {
namespace {

// Builds a request that plans successfully: its target already carries a query, and the port
// defaults to 443, which the Host header leaves out, so tests that pass no port expect a bare host
// name.
ApiRequest get(std::string host, std::uint16_t port = 443, HeaderList headers = {}) {
  return ApiRequest{.method = "GET",
                    .host = std::move(host),
                    .port = port,
                    .target = "/v1/x?a=1",
                    .headers = std::move(headers),
                    .body = {}};
}

// Trailing dots go from the server name however many there are. The rows show 443 left out of the
// Host header while both 8443 and 80 are written with the port.
TEST(PlanRequest, HostHeaderCarriesOnlyANonDefaultPort) {
  struct Case {
    const char* host;
    std::uint16_t port;
    const char* server_name;
    const char* host_header;
  };
  const std::vector<Case> cases = {
      {"api.test", 443, "api.test", "api.test"},
      {"api.test", 8443, "api.test", "api.test:8443"},
      {"api.test..", 443, "api.test", "api.test"},
      {"api.test.", 80, "api.test", "api.test:80"},
  };
  for (const auto& c : cases) {
    // Labels any failure with the row's host, since the loop otherwise gives no way to tell which
    // row failed.
    SCOPED_TRACE(c.host);
    const auto plan = plan_request(get(c.host, c.port));
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->server_name, c.server_name);
    // Host comes first and the default Accept last, because the caller gave no headers here.
    EXPECT_EQ(plan->headers, (HeaderList{{"Host", c.host_header},
                                         {"Accept", std::string(DEFAULT_ACCEPT_HEADER)}}));
  }
}

// Names are matched without regard to case: "aCCept" suppresses the default Accept and "HOST"
// replaces the generated Host. Both keep the caller's spelling and position, so Host ends up last
// here instead of first.
TEST(PlanRequest, CallerHeadersReplaceHostAndSuppressTheDefaultAccept) {
  const auto plan = plan_request(
      get("api.test", 443,
          {{"aCCept", "application/json"}, {"X-App-Version", "2.0.90"}, {"HOST", "other.test"}}));
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->headers, (HeaderList{{"aCCept", "application/json"},
                                       {"X-App-Version", "2.0.90"},
                                       {"HOST", "other.test"}}));

  // A repeated name is kept twice, in order; the generated Host leads and the default Accept
  // trails because the caller gave neither.
  const auto repeated = plan_request(get("api.test", 443, {{"X-A", "1"}, {"X-A", "2"}}));
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->headers,
            (HeaderList{{"Host", "api.test"}, {"X-A", "1"}, {"X-A", "2"}, {"Accept", "*/*"}}));
}

TEST(PlanRequest, RefusesWhatCannotBeSentByTable) {
  struct Case {
    const char* name;
    ApiRequest request;
    const char* error;
  };
  // Applies one change to the valid base request, so each row differs from a plannable request in
  // that field only.
  auto with = [](auto change) {
    ApiRequest request = get("api.test");
    change(request);
    return request;
  };
  // Only an empty host gives the no-host text; a host of only dots is refused as an invalid URL. A
  // target must start with '/' and contain no space or '#', and a method must be non-empty with no
  // space.
  const std::vector<Case> cases = {
      {"no host", with([](ApiRequest& r) { r.host.clear(); }), "pedido recusado: URL sem host"},
      {"only dots", with([](ApiRequest& r) { r.host = ".."; }), "pedido recusado: URL inválida"},
      {"control in host", with([](ApiRequest& r) { r.host = "api\r\n.test"; }),
       "pedido recusado: URL inválida"},
      {"empty target", with([](ApiRequest& r) { r.target.clear(); }),
       "pedido recusado: pedido inválido"},
      {"target without slash", with([](ApiRequest& r) { r.target = "v1"; }),
       "pedido recusado: pedido inválido"},
      {"space in target", with([](ApiRequest& r) { r.target = "/a b"; }),
       "pedido recusado: pedido inválido"},
      {"fragment in target", with([](ApiRequest& r) { r.target = "/a#b"; }),
       "pedido recusado: pedido inválido"},
      {"method with space", with([](ApiRequest& r) { r.method = "GET /x"; }),
       "pedido recusado: pedido inválido"},
      {"empty method", with([](ApiRequest& r) { r.method.clear(); }),
       "pedido recusado: pedido inválido"},
      {"header name with colon", with([](ApiRequest& r) {
         // A colon inside a name would split the field at the wrong place on the wire, so the
         // whole request is refused.
         r.headers = {{"X:Y", "1"}};
       }),
       "pedido recusado: pedido inválido"},
      {"header value with line feed", with([](ApiRequest& r) {
         // A line feed in a value would begin a new header line, here "Y: 2", so the request is
         // refused rather than sent.
         r.headers = {{"X", "1\nY: 2"}};
       }),
       "pedido recusado: pedido inválido"},
      {"empty header name", with([](ApiRequest& r) {
         // An empty header name is refused like any other name that is not a token.
         r.headers = {{"", "1"}};
       }),
       "pedido recusado: pedido inválido"},
  };
  // Each row must fail, and with exactly the documented text, since callers pass these texts on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = plan_request(c.request);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), c.error);
  }
}

// Nothing is normalized: dot segments and a bare trailing '?' stay in the target, and an empty
// value or one with bytes above 0x7F is not refused.
TEST(PlanRequest, KeepsTargetQueryAndBodyAsGiven) {
  ApiRequest request = get("api.test");
  request.method = "POST";
  request.target = "/a/../b?";
  request.body = "{}";
  request.headers = {{"X-Empty", ""}, {"X-Utf8", "ol\xC3\xA1"}};
  const auto plan = plan_request(request);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->method, "POST");
  EXPECT_EQ(plan->target, "/a/../b?");
  ASSERT_TRUE(plan->body);
  // Equal data() pointers show the plan's body views the request's own storage, so the request
  // must outlive the plan.
  EXPECT_EQ(plan->body->data(), request.body.data());
  EXPECT_EQ(plan->body->size(), 2u);
}

TEST(PlanRequest, PostPutAndPatchAlwaysSendABodyOtherMethodsOnlyOneThatIsNotEmpty) {
  struct Row {
    const char* method;
    const char* given;
    std::optional<std::string_view> sent;
  };
  // An empty given body becomes an empty sent body only for POST, PUT and PATCH and is left unset
  // for GET, DELETE and OPTIONS; a non-empty body is sent for any method, GET included.
  const Row rows[] = {
      {"GET", "", std::nullopt},
      {"GET", "x", "x"},
      {"DELETE", "", std::nullopt},
      {"OPTIONS", "", std::nullopt},
      {"POST", "", ""},
      {"PUT", "", ""},
      {"PATCH", "", ""},
      {"POST", "x", "x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " \"" + row.given + "\"");
    ApiRequest request = get("api.test");
    request.method = row.method;
    request.body = row.given;
    const auto plan = plan_request(request);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->body, row.sent);
  }
}

}  // namespace
}  // namespace nuvra::pin
