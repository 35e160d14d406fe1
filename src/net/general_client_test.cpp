/*
 * Tests the libcurl client alone against loopback servers that answer with fixed bytes. Each test
 * starts a server, sends one hop through send_with_general_client and checks the response together
 * with the raw request the server recorded.
 */
#include "net/general_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "net/error_texts.h"

namespace nuvra::net {
namespace {

using namespace std::chrono_literals;

// A loopback listener that answers each connection with a canned reply (or nothing), and
// records the request it received. The client is tested alone here; the guard, which
// refuses loopback, is not involved.
class CannedServer {
 public:
  // Binds a loopback port chosen by the kernel, since the zeroed address leaves the port at 0,
  // reads that port back, and serves from a thread until destruction.
  explicit CannedServer(std::string reply, bool stall = false)
      : reply_(std::move(reply)), stall_(stall) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(fd_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the listening socket down makes the blocked accept fail, so serve returns and the
  // join completes.
  ~CannedServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }

  std::uint16_t port() const { return port_; }
  int accepted() const { return accepted_; }
  std::string request() const {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  // Handles connections one at a time; only the first read of each request is kept, up to 4096
  // bytes, and a later connection overwrites what an earlier one left.
  void serve() {
    for (;;) {
      int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      ++accepted_;
      char buffer[4096];
      ssize_t n = recv(client, buffer, sizeof buffer, 0);
      {
        std::lock_guard lock(mutex_);
        if (n > 0) request_.assign(buffer, static_cast<std::size_t>(n));
      }
      // A stalling server never replies, so the exchange can end only by the client's own
      // time-out.
      if (stall_) {
        recv(client, buffer, sizeof buffer, 0);  // until the client gives up
      } else {
        send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      }
      close(client);
    }
  }

  std::string reply_;
  bool stall_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  mutable std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};

SocketAddress loopback(std::uint16_t port) {
  return SocketAddress{IpAddress::v4(127, 0, 0, 1), port};
}

// Holds one hop's inputs with a five-second default budget; send sets the deadline to now plus the
// budget.
struct Hop {
  url::Url url;
  HeaderList headers;
  std::optional<std::string> body;
  std::vector<SocketAddress> addresses;
  std::chrono::milliseconds budget = 5s;

  Result<std::unique_ptr<GeneralResponse>> send(std::string_view method = "GET") const {
    return send_with_general_client(HopRequest{url, method, headers, body, addresses, budget,
                                               std::chrono::steady_clock::now() + budget});
  }
};

// The twenty body bytes match the announced length; the X-Test value carries extra spaces to show
// that values reach the page trimmed, and field names arrive lower-cased.
const std::string REPLY =
    "HTTP/1.1 200 OK\r\nContent-Length: 20\r\nX-Test:  spaced  \r\nSet-Cookie: "
    "a=1\r\n\r\n01234567890123456789";

// The .invalid name is never resolved, so success shows that the request used the pinned address;
// the fragment is dropped, and the percent-encoded username is decoded into the Basic field.
TEST(GeneralClientTest, NameIsPinnedToTheGivenAddressesWithoutALookup) {
  CannedServer server(REPLY);
  std::string port = std::to_string(server.port());
  Hop hop{*url::parse_url("http://us%65r:pw@pinned.invalid:" + port + "/p?q#frag"),
          {{"x-a", "1"}},
          std::nullopt,
          {loopback(server.port())}};
  auto response = hop.send();
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ((*response)->status(), 200);
  EXPECT_EQ((*response)->announced_length(), 20u);
  EXPECT_EQ((*response)->headers(),
            (HeaderList{{"content-length", "20"}, {"x-test", "spaced"}, {"set-cookie", "a=1"}}));
  auto body = (*response)->read_body(1000);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "01234567890123456789");

  std::string request = server.request();
  EXPECT_TRUE(request.starts_with("GET /p?q HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("Host: pinned.invalid:" + port + "\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("authorization: Basic dXNlcjpwdw==\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("accept: */*\r\n"), std::string::npos) << request;
  // The first letter is left out so that the check matches a capital or a lower-case first letter
  // alike.
  EXPECT_EQ(request.find("ccept-Encoding"), std::string::npos) << request;
  EXPECT_EQ(request.find("frag"), std::string::npos) << request;
}

// The URL names the server's literal address, but only a different address was checked, so the
// socket callback refuses to open a socket and the server never sees a connection.
TEST(GeneralClientTest, AddressOutsideTheCheckedListIsNeverConnected) {
  CannedServer server(REPLY);
  Hop hop{*url::parse_url("http://127.0.0.1:" + std::to_string(server.port()) + "/"),
          {},
          std::nullopt,
          {SocketAddress{IpAddress::v4(198, 18, 0, 77), server.port()}}};
  auto response = hop.send();
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().starts_with("send: ")) << response.error();
  EXPECT_EQ(server.accepted(), 0);
}

TEST(GeneralClientTest, BodyReadingStopsOneByteOverTheLimit) {
  CannedServer server(REPLY);
  Hop hop{*url::parse_url("http://127.0.0.1:" + std::to_string(server.port()) + "/"),
          {},
          std::nullopt,
          {loopback(server.port())}};
  auto response = hop.send();
  ASSERT_TRUE(response);
  // With a 10-byte limit, the 20-byte body comes back as 11 bytes: reading stops just past the
  // limit.
  auto body = (*response)->read_body(10);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "01234567890");
}

// The 300 ms budget ends the wait with the fixed time-out text, well inside three seconds, after
// the request line has already reached the server.
TEST(GeneralClientTest, StalledHeadTimesOutWithinTheBudget) {
  CannedServer server("", /*stall=*/true);
  Hop hop{*url::parse_url("http://127.0.0.1:" + std::to_string(server.port()) + "/"),
          {},
          "body",
          {loopback(server.port())},
          300ms};
  auto start = std::chrono::steady_clock::now();
  auto response = hop.send("PUT");
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), SEND_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(server.request().starts_with("PUT / HTTP/1.1\r\n")) << server.request();
}

// A given body, an empty one too, goes with its Content-Length, and no body sends none, while HEAD
// drops it; the Host and accept lines come first.
TEST(GeneralClientTest, ABodyGoesWithItsLengthWheneverOneIsGivenButNeverWithHead) {
  struct Row {
    const char* method;
    std::optional<std::string> body;
    std::string sent;  // the request after its Host and Accept lines
  };
  const Row rows[] = {
      {"POST", std::nullopt, "\r\n"},
      {"GET", "", "Content-Length: 0\r\n\r\n"},
      {"DELETE", "ab", "Content-Length: 2\r\n\r\nab"},
      {"HEAD", "ab", "\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method);
    CannedServer server("HTTP/1.1 204 No Content\r\n\r\n");
    const std::string port = std::to_string(server.port());
    Hop hop{
        *url::parse_url("http://127.0.0.1:" + port + "/"), {}, row.body, {loopback(server.port())}};
    ASSERT_TRUE(hop.send(row.method));
    EXPECT_EQ(server.request(), std::string(row.method) + " / HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                    "\r\naccept: */*\r\n" + row.sent);
  }
}

// Fields that follow the final chunk are trailers and stay out of the headers, a Content-Type
// among them, while the body still reads whole.
TEST(GeneralClientTest, TrailerFieldsDoNotJoinTheResponseHead) {
  CannedServer server(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Head: 1\r\n\r\n"
      "5\r\nhello\r\n0\r\nX-Trail: 2\r\nContent-Type: text/plain; charset=utf-16le\r\n\r\n");
  Hop hop{*url::parse_url("http://127.0.0.1:" + std::to_string(server.port()) + "/"),
          {},
          std::nullopt,
          {loopback(server.port())}};
  auto response = hop.send();
  ASSERT_TRUE(response) << response.error();
  auto body = (*response)->read_body(1000);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "hello");
  EXPECT_EQ((*response)->headers(),
            (HeaderList{{"transfer-encoding", "chunked"}, {"x-head", "1"}}));
}

// An over-long method makes libcurl refuse an option, so the build phase reports libcurl's own
// text and no connection is ever made.
TEST(GeneralClientTest, ASettingLibcurlRefusesFailsTheBuildWithLibcurlsText) {
  CannedServer server(REPLY);
  Hop hop{*url::parse_url("http://127.0.0.1:" + std::to_string(server.port()) + "/"),
          {},
          std::nullopt,
          {loopback(server.port())}};
  // Longer than libcurl takes any text setting.
  auto response = hop.send(std::string(8'000'001, 'X'));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), std::string(PHASE_BUILD) + "pedido inválido: " +
                                  curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT));
  EXPECT_EQ(server.accepted(), 0);
}

}  // namespace
}  // namespace nuvra::net
