/*
 * Drives guarded_fetch end to end against a ScriptedTransport, a table resolver and a fake clock,
 * then checks the error texts and what each hop handed to the transport. Every fetch goes through
 * the fixture's fetch helper, which wires those fakes into a FetchEnvironment with the test's
 * tunnel flag and API host. Time moves only inside the transport, by each reply's takes, so
 * deadline budgets are exact. A URL with no scripted reply gets a final 404, which lets many tests
 * expect success without scripting replies.
 */
#include "net/guarded_fetch.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <map>

#include "net/error_texts.h"

namespace nuvra::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view API_HOST = "api.example.test";

struct Reply {
  std::uint16_t status = 200;
  HeaderList headers;
  std::string body;
  // When set, the transport returns this text as its error instead of a response.
  std::optional<std::string> error;
  // How far the fake clock jumps while this reply is sent; zero by default, so most tests spend no
  // time.
  Clock::duration takes{};
};

// What one hop handed to the transport.
struct SentHop {
  bool api;
  std::string url;
  std::string method;
  HeaderList headers;
  std::optional<std::string> body;
  // The hop's socket addresses as ip:port texts joined by single spaces, in the order the guard
  // gave them.
  std::string addresses;
  std::chrono::milliseconds budget;
};

std::string address_text(const SocketAddress& address) {
  return ip_text(address.ip) + ":" + std::to_string(address.port);
}

class ScriptedResponse final : public GeneralResponse {
 public:
  explicit ScriptedResponse(Reply reply) : reply_(std::move(reply)) {}
  std::uint16_t status() const override { return reply_.status; }
  const HeaderList& headers() const override { return reply_.headers; }
  std::optional<std::uint64_t> announced_length() const override { return std::nullopt; }
  // Hands back the whole body whatever limit the caller passes.
  Result<std::string, ClientError> read_body(std::size_t) override { return reply_.body; }

 private:
  Reply reply_;
};

// Answers every hop from a table keyed by URL, moving a fake clock by each reply's time.
class ScriptedTransport final : public HopTransport {
 public:
  std::map<std::string, Reply> replies;
  std::vector<SentHop> sent;
  // The guard's clock reads this value; it starts one hour past the clock's epoch and moves only
  // in take.
  Clock::time_point now = Clock::time_point{} + 1h;

  Result<std::unique_ptr<GeneralResponse>> send_general(const HopRequest& hop) override {
    Reply reply = take(hop, false);
    if (reply.error) return Error{*reply.error};
    return std::unique_ptr<GeneralResponse>(std::make_unique<ScriptedResponse>(std::move(reply)));
  }
  Result<RawResponse> send_api(const HopRequest& hop) override {
    Reply reply = take(hop, true);
    if (reply.error) return Error{*reply.error};
    return RawResponse{reply.status, reply.headers, reply.body};
  }

 private:
  // Records the hop before looking up its reply, so sent also lists hops whose reply is an error.
  Reply take(const HopRequest& hop, bool api) {
    std::string addresses;
    for (const auto& address : hop.addresses)
      addresses += (addresses.empty() ? "" : " ") + address_text(address);
    sent.push_back({api, hop.url.href(), std::string(hop.method), hop.headers, hop.body, addresses,
                    hop.budget});
    auto found = replies.find(hop.url.href());
    // Unscripted URLs answer a final 404 with the body "missing".
    Reply reply = found != replies.end() ? found->second : Reply{404, {}, "missing", std::nullopt};
    now += reply.takes;
    return reply;
  }
};

// A redirect reply with one lower-case location header; the target may be relative.
Reply redirect(std::uint16_t status, std::string location) {
  return Reply{status, {{"location", std::move(location)}}, "moved", std::nullopt};
}

class GuardedFetchTest : public testing::Test {
 protected:
  ScriptedTransport transport;
  std::atomic<bool> tunnel{false};
  // Resolver table; the trailing-dot name and the mixed list let tests see how names and
  // non-public addresses are treated.
  std::map<std::string, std::vector<std::string>> dns = {
      {"a.test", {"198.18.0.1"}},
      {"b.test", {"198.18.0.2"}},
      {"private.test", {"10.0.0.1"}},
      {"mixed.test", {"127.0.0.1", "198.18.0.3", "192.168.1.1", "2600::3"}},
      {"api.example.test", {"198.18.0.9"}},
      {"api.example.test.", {"198.18.0.9"}},
      {"v2.api.example.test", {"198.18.0.10"}},
      {"notapi.example.test", {"198.18.0.11"}},
  };
  // Every name the resolver was asked for, in order, across all fetches of one test.
  std::vector<std::string> resolved;

  Result<HttpFetchResponse> fetch(std::string url, std::optional<std::string> method = std::nullopt,
                                  HeaderList headers = {},
                                  std::optional<std::string> body = std::nullopt) {
    FetchEnvironment environment{transport};
    // Unknown names return nothing, which the guard reports as DNS_FAILED.
    environment.resolver = [this](const std::string& name,
                                  std::uint16_t port) -> std::optional<std::vector<SocketAddress>> {
      resolved.push_back(name);
      auto found = dns.find(name);
      if (found == dns.end()) return std::nullopt;
      std::vector<SocketAddress> addresses;
      for (const auto& text : found->second) {
        SocketAddress address{{}, port};
        // A text that does not parse as IPv4 is marked v6 and parsed again as IPv6.
        if (inet_pton(AF_INET, text.c_str(), address.ip.bytes.data()) != 1) {
          address.ip.family = IpAddress::Family::v6;
          inet_pton(AF_INET6, text.c_str(), address.ip.bytes.data());
        }
        addresses.push_back(address);
      }
      return addresses;
    };
    environment.now = [this] { return transport.now; };
    environment.tunnel_up = &tunnel;
    environment.api_host = API_HOST;
    return guarded_fetch(
        HttpFetchRequest{std::move(url), std::move(method), std::move(headers), std::move(body)},
        environment);
  }

  // Empty on success, so table rows use "" for calls expected to pass.
  static std::string error_of(const Result<HttpFetchResponse>& result) {
    return result ? "" : result.error();
  }
};

TEST_F(GuardedFetchTest, AddressLiteralsAreJudgedWithoutResolution) {
  struct Row {
    const char* url;
    bool tunnel_up;
    std::string error;
  } rows[] = {
      {"http://127.0.0.1/", false, std::string(BLOCKED_NOT_PUBLIC)},
      {"http://[::1]/", false, std::string(BLOCKED_NOT_PUBLIC)},
      {"http://10.1.2.3/", false, std::string(BLOCKED_NOT_PUBLIC)},
      {"http://2130706433/", false, std::string(BLOCKED_NOT_PUBLIC)},
      {"http://0x7f.1/", false, std::string(BLOCKED_NOT_PUBLIC)},
      {"http://[::ffff:10.0.0.1]/", false, std::string(BLOCKED_NOT_PUBLIC)},
      {"http://[::ffff:8.8.8.8]/", false, ""},
      {"http://[::1]/", true, std::string(BLOCKED_IPV6_IN_TUNNEL)},
      {"http://[2600::1]/", true, std::string(BLOCKED_IPV6_IN_TUNNEL)},
      {"http://[2600::1]/", false, ""},
      {"http://8.8.8.8:8080/", true, ""},
  };
  for (const auto& row : rows) {
    // Each row sets the tunnel before its fetch; all rows share one fixture.
    tunnel = row.tunnel_up;
    EXPECT_EQ(error_of(fetch(row.url)), row.error) << row.url;
  }
  // No row reached the resolver, not even the ones that passed.
  EXPECT_TRUE(resolved.empty());
  // The last row, with the tunnel up, is sent to its literal at the written port.
  EXPECT_EQ(transport.sent.back().addresses, "8.8.8.8:8080");
}

TEST_F(GuardedFetchTest, SchemeAndHostChecksComeAfterTheRequestChecks) {
  EXPECT_EQ(error_of(fetch("ftp://a.test/")), BLOCKED_SCHEME);
  EXPECT_EQ(error_of(fetch("file:///etc/passwd")), BLOCKED_SCHEME);
  EXPECT_EQ(error_of(fetch("mailto:x@a.test")), BLOCKED_SCHEME);
  // TRACE with an ftp URL fails on the method, so the request checks run before the scheme check;
  // the relative URL also fails in the request checks.
  EXPECT_EQ(error_of(fetch("ftp://a.test/", "TRACE")), REFUSED_METHOD);
  EXPECT_EQ(error_of(fetch("/relative")), REFUSED_URL_INVALID);
  EXPECT_TRUE(transport.sent.empty());
}

TEST_F(GuardedFetchTest, NamesContinueWithTheirPublicAddressesOnly) {
  ASSERT_TRUE(fetch("http://mixed.test:8080/"));
  // Tunnel down: both public addresses, IPv4 then IPv6, at the written port; the other two are
  // dropped.
  EXPECT_EQ(transport.sent[0].addresses, "198.18.0.3:8080 2600::3:8080");
  tunnel = true;
  ASSERT_TRUE(fetch("http://mixed.test/"));
  // Tunnel up: the IPv6 address is dropped too, and the port falls back to 80.
  EXPECT_EQ(transport.sent[1].addresses, "198.18.0.3:80");
  EXPECT_EQ(error_of(fetch("http://private.test/")), BLOCKED_NOT_PUBLIC);
  EXPECT_EQ(error_of(fetch("http://unknown.test/")), DNS_FAILED);
}

TEST_F(GuardedFetchTest, ApiHostGoesOnlyThroughThePinnedTransport) {
  struct Row {
    const char* url;
    bool api;
  } rows[] = {
      {"https://api.example.test/v1", true},
      {"https://API.Example.TEST./v1", true},
      {"https://v2.api.example.test/", true},
      {"https://notapi.example.test/", false},
      {"https://a.test/", false},
  };
  for (const auto& row : rows) {
    // Cleared per row so that sent[0] is this row's only hop.
    transport.sent.clear();
    ASSERT_TRUE(fetch(row.url)) << row.url;
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].api, row.api) << row.url;
  }
  resolved.clear();
  EXPECT_EQ(error_of(fetch("http://api.example.test/")), BLOCKED_API_OVER_HTTP);
  // The API host over http is refused only after its name was resolved, and nothing else was
  // looked up.
  EXPECT_EQ(resolved, std::vector<std::string>{"api.example.test"});
}

TEST_F(GuardedFetchTest, IsApiHostTable) {
  EXPECT_TRUE(is_api_host("api.example.test", API_HOST));
  EXPECT_TRUE(is_api_host("API.EXAMPLE.TEST...", API_HOST));
  EXPECT_TRUE(is_api_host("x.api.example.test", API_HOST));
  // Without a dot before api.example.test, the name is not under it.
  EXPECT_FALSE(is_api_host("xapi.example.test", API_HOST));
  EXPECT_FALSE(is_api_host("api.example.test.evil", API_HOST));
  EXPECT_FALSE(is_api_host("example.test", API_HOST));
  EXPECT_FALSE(is_api_host("", API_HOST));
}

TEST_F(GuardedFetchTest, FiveRedirectsAreFollowedAndTheSixthRefused) {
  for (int i = 0; i < 5; ++i) {
    transport.replies["http://a.test/" + std::to_string(i)] =
        redirect(302, "/" + std::to_string(i + 1));
  }
  transport.replies["http://a.test/5"] =
      Reply{200, {{"content-type", "text/plain"}}, "end", std::nullopt};
  auto five = fetch("http://a.test/0");
  ASSERT_TRUE(five);
  EXPECT_EQ(five->body, "end");
  // Five redirects plus the final hop make six sends.
  EXPECT_EQ(transport.sent.size(), 6u);
  EXPECT_EQ(resolved.size(), 6u);  // every hop resolves again

  transport.replies["http://a.test/5"] = redirect(302, "/6");
  EXPECT_EQ(error_of(fetch("http://a.test/0")), SEND_TOO_MANY_REDIRECTS);
  // The second call adds six hops: the sixth response is a redirect again, and follow_redirect
  // refuses it after it was sent.
  EXPECT_EQ(transport.sent.size(), 12u);
}

TEST_F(GuardedFetchTest, RedirectTargetsPassTheHopChecksAgain) {
  transport.replies["http://a.test/to-private"] = redirect(301, "http://private.test/");
  transport.replies["http://a.test/to-loopback"] = redirect(301, "http://127.0.0.1/");
  transport.replies["http://a.test/to-ftp"] = redirect(301, "ftp://a.test/");
  transport.replies["http://a.test/to-api-http"] = redirect(301, "http://api.example.test/");
  transport.replies["http://a.test/to-api"] = redirect(301, "https://api.example.test/x");
  transport.replies["https://api.example.test/x"] = redirect(302, "http://b.test/");
  transport.replies["http://a.test/bad"] = redirect(302, "http://exa mple.test/");
  EXPECT_EQ(error_of(fetch("http://a.test/to-private")), BLOCKED_NOT_PUBLIC);
  EXPECT_EQ(error_of(fetch("http://a.test/to-loopback")), BLOCKED_NOT_PUBLIC);
  EXPECT_EQ(error_of(fetch("http://a.test/to-ftp")), BLOCKED_SCHEME);
  EXPECT_EQ(error_of(fetch("http://a.test/to-api-http")), BLOCKED_API_OVER_HTTP);
  // A space in the Location fails in redirect_target, not in a later hop check.
  EXPECT_EQ(error_of(fetch("http://a.test/bad")), SEND_BAD_REDIRECT);
  transport.sent.clear();
  ASSERT_TRUE(fetch("http://a.test/to-api"));
  ASSERT_EQ(transport.sent.size(), 3u);
  EXPECT_FALSE(transport.sent[0].api);
  EXPECT_TRUE(transport.sent[1].api);
  // The API hop is pinned to the resolved address at https's default port 443.
  EXPECT_EQ(transport.sent[1].addresses, "198.18.0.9:443");
  // A redirect out of the API host goes back to the general transport.
  EXPECT_FALSE(transport.sent[2].api);
}

TEST_F(GuardedFetchTest, PostRedirectedBy302BecomesGetWithoutBodyHeaders) {
  transport.replies["http://a.test/form"] = redirect(302, "/done");
  auto result = fetch(
      "http://a.test/form", "post",
      {{"Content-Type", "text/plain"}, {"Authorization", "Basic x"}, {"Cookie", "c=1"}}, "data");
  ASSERT_TRUE(result);
  ASSERT_EQ(transport.sent.size(), 2u);
  // The lower-case post reaches the transport as POST, and it is that upper-case form that
  // follow_redirect turns into GET after a 302.
  EXPECT_EQ(transport.sent[0].method, "POST");
  EXPECT_EQ(transport.sent[0].body, "data");
  EXPECT_EQ(transport.sent[1].method, "GET");
  EXPECT_EQ(transport.sent[1].body, std::nullopt);
  // Content-Type went with the body; the target has the same origin, so the credentials stay, with
  // their names lower-cased.
  EXPECT_EQ(transport.sent[1].headers,
            (HeaderList{{"authorization", "Basic x"}, {"cookie", "c=1"}}));
}

TEST_F(GuardedFetchTest, FinalResponsesKeepTheirStatus) {
  transport.replies["http://a.test/no-location"] =
      Reply{302, {{"x", "1"}}, "plain 302", std::nullopt};
  transport.replies["http://a.test/not-modified"] =
      Reply{304, {{"location", "/x"}}, "", std::nullopt};
  auto no_location = fetch("http://a.test/no-location");
  ASSERT_TRUE(no_location);
  EXPECT_EQ(no_location->status, 302);
  EXPECT_EQ(no_location->body, "plain 302");
  auto not_modified = fetch("http://a.test/not-modified");
  ASSERT_TRUE(not_modified);
  EXPECT_EQ(not_modified->status, 304);
}

TEST_F(GuardedFetchTest, TransportErrorsEndTheCallUnchanged) {
  transport.replies["http://a.test/"] = Reply{0, {}, "", "send: falha de conexão: refused"};
  // The transport's error text is the call's answer, word for word.
  EXPECT_EQ(error_of(fetch("http://a.test/")), "send: falha de conexão: refused");
}

TEST_F(GuardedFetchTest, OneDeadlineBoundsEveryHop) {
  Reply slow_redirect = redirect(302, "http://b.test/");
  slow_redirect.takes = 22s;
  transport.replies["http://a.test/slow"] = slow_redirect;
  ASSERT_TRUE(fetch("http://a.test/slow"));
  ASSERT_EQ(transport.sent.size(), 2u);
  // A fresh call gets the whole 25s deadline as its first budget; 22s later, the second hop gets
  // 25 - 22 = 3s.
  EXPECT_EQ(transport.sent[0].budget, 25s);
  EXPECT_EQ(transport.sent[1].budget, 3s);

  slow_redirect.takes = 25s;
  transport.replies["http://a.test/slow"] = slow_redirect;
  // With 25s spent, the loop finds no time left and fails before resolving b.test.
  EXPECT_EQ(error_of(fetch("http://a.test/slow")), SEND_TIMEOUT);
}

}  // namespace
}  // namespace nuvra::net
