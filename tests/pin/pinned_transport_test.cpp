// The pinned transport against a real TLS server (tests/pin/tls_server.py) in a network
// namespace, with certificates from a CA made for this run and trusted only here.
#include "pin/pinned_transport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "../net/raw_response_heads.h"
#include "pin/tcp_connect.h"
#include "rig/netns.h"
#include "rig/poll.h"
#include "rig/temp_folder.h"

namespace nuvra::pin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view API_NAME = "api.pin.test";
const SocketAddress SERVER{IpAddress::v4(198, 18, 0, 2), 8443};
// Bound on the server's namespace but with nothing listening on the port.
const SocketAddress REFUSING{IpAddress::v4(198, 18, 0, 3), 8443};
// Routed to the server's namespace, which does not forward it: packets vanish silently.
const SocketAddress BLACK_HOLE{IpAddress::v4(198, 19, 0, 9), 8443};
const SocketAddress SERVER_V6{
    IpAddress::v6({0x20, 0x01, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02}), 8443};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Certificates and namespaces shared by every test of the suite.
struct Rig {
  rig::TempFolder folder{"nuvra-pin"};
  const std::filesystem::path& dir = folder.path();
  std::string pin;        // of the trusted server key
  std::string rogue_pin;  // of the key whose certificate no trusted CA signed
  std::unique_ptr<rig::NetNamespace> client;
  std::unique_ptr<rig::NetNamespace> server;
  std::string error;  // set when building the rig failed

  Rig() {
    if (dir.empty()) {
      error = "could not make a temporary folder";
      return;
    }
    const std::string script = "set -e; cd '" + dir.string() + R"('
      key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
      ca() { key "$1.key"; openssl req -x509 -new -key "$1.key" -subj "/CN=$1" -days 2 -out "$1.pem"; }
      leaf() { # name ca dns
        key "$1.key"
        openssl req -new -key "$1.key" -subj "/CN=$3" -out "$1.csr"
        printf 'subjectAltName=DNS:%s\n' "$3" > "$1.ext"
        openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial \
          -days 2 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
      }
      pin() { openssl pkey -in "$1.key" -pubout -outform DER | openssl dgst -sha256 -binary | base64; }
      ca trusted; ca rogue
      leaf server trusted api.pin.test
      leaf wrongname trusted other.pin.test
      leaf untrusted rogue api.pin.test
      pin server > server.pin; pin untrusted > untrusted.pin
    )";
    if (rig::run_command({"sh", "-c", script}).exit_code != 0) {
      error = "could not make the test certificates with openssl";
      return;
    }
    pin = read_file(dir / "server.pin");
    rogue_pin = read_file(dir / "untrusted.pin");
    pin.resize(44);
    rogue_pin.resize(44);

    client = std::make_unique<rig::NetNamespace>("pincli");
    server = std::make_unique<rig::NetNamespace>("pinsrv");
    if (!rig::connect_veth(*client, "198.18.0.1/24", server.get(), "198.18.0.2/24")) {
      error = "could not connect the namespaces";
      return;
    }
    const std::string client_end = rig::veth_end_name(*client);
    const std::string server_end = rig::veth_end_name(*server);
    if (server->sh("ip addr add 198.18.0.3/24 dev " + server_end +
                   " && ip addr add 2001:2::2/64 dev " + server_end + " nodad") != 0 ||
        client->sh("ip addr add 2001:2::1/64 dev " + client_end +
                   " nodad && ip route add 198.19.0.0/24 via 198.18.0.2") != 0) {
      error = "could not add the test addresses and routes";
    }
  }
  ~Rig() {
    client.reset();
    server.reset();
  }

  PinPolicy policy(std::string pins) const {
    return PinPolicy{.pinned_spki_hashes = std::move(pins),
                     .pin_expiry = "9999999999",
                     .ca_file = (dir / "trusted.pem").string()};
  }
};

// Runs `work` on a thread that has entered the client namespace, so the transport's
// sockets live there while the test process stays where it is.
template <typename Work>
auto in_namespace(const rig::NetNamespace& ns, Work work) {
  std::optional<decltype(work())> result;
  std::string failure;
  std::thread thread([&] {
    const int fd = ::open(("/run/netns/" + ns.name()).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
      failure = "cannot enter namespace " + ns.name();
    } else {
      result.emplace(work());
    }
    if (fd >= 0) ::close(fd);
  });
  thread.join();
  if (!failure.empty()) ADD_FAILURE() << failure;
  return std::move(*result);
}

class PinnedTransport : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { rig_.reset(); }

  void SetUp() override {
    NUVRA_RIG_REQUIRE_ROOT();
    if (!rig_) rig_ = std::make_unique<Rig>();
    ASSERT_TRUE(rig_->error.empty()) << rig_->error;
    log_ = rig_->dir / ("server-" + std::to_string(++servers_) + ".log");
  }

  // Starts tls_server.py with `mode` at `address` and waits until it listens.
  std::unique_ptr<rig::BackgroundProcess> launch_server(const std::string& mode,
                                                        const std::string& certificate,
                                                        std::size_t size,
                                                        const SocketAddress& address) {
    const auto dir = rig_->dir.string();
    const std::string host = address.ip.is_v4() ? "198.18.0.2" : "2001:2::2";
    auto server = std::make_unique<rig::BackgroundProcess>(
        *rig_->server, std::vector<std::string>{
                           "/usr/bin/python3", NUVRA_SOURCE_DIR "/tests/pin/tls_server.py", mode,
                           dir + "/" + certificate + ".pem", dir + "/" + certificate + ".key", host,
                           "8443", log_.string(), std::to_string(size)});
    const bool listening = in_namespace(*rig_->client, [&] {
      return rig::eventually(5s, [&] { return connect_within(address, 1s); });
    });
    EXPECT_TRUE(listening) << "server did not start";
    return server;
  }

  void start_server(const std::string& mode, const std::string& certificate = "server",
                    std::size_t size = 0, const SocketAddress& address = SERVER) {
    server_ = launch_server(mode, certificate, size, address);
  }

  Result<ApiResponse> send(const ApiRequest& request, std::vector<SocketAddress> addresses,
                           const PinPolicy& policy, std::size_t max_body = 1 << 20,
                           std::chrono::milliseconds budget = 10s) {
    return in_namespace(*rig_->client, [&] {
      return send_api_request(request, addresses, max_body, Clock::now() + budget, policy);
    });
  }

  static ApiRequest get(std::string target = "/v1/ping?x=1") {
    return ApiRequest{.method = "GET", .host = std::string(API_NAME) + ".", .target = target};
  }

  // The numbers of the "request-bytes N" lines the server wrote, waiting up to 3 s for
  // at least one.
  std::vector<int> request_byte_counts() const {
    std::vector<int> counts;
    rig::eventually(3s, [&] {
      const std::string text = read_file(log_);
      const std::regex line("request-bytes (\\d+)");
      for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
        counts.push_back(std::stoi((*it)[1]));
      }
      return !counts.empty();
    });
    return counts;
  }

  static inline std::unique_ptr<Rig> rig_;
  static inline int servers_ = 0;
  std::filesystem::path log_;
  std::unique_ptr<rig::BackgroundProcess> server_;
};

TEST_F(PinnedTransport, MatchingPinSendsTheRequestAndReturnsTheResponse) {
  start_server("echo");
  const auto response = send(get(), {SERVER}, rig_->policy("AAAA," + rig_->pin));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->headers,
            (HeaderList{{"X-Test", "a"},
                        {"x-test", "b"},
                        {"Content-Length", std::to_string(response->body.size())}}));
  EXPECT_EQ(response->body,
            "GET /v1/ping?x=1 HTTP/1.1\r\nHost: api.pin.test\r\nAccept: */*\r\n\r\n");
}

TEST_F(PinnedTransport, SendsMethodBodyCallerHeadersAndANonDefaultPort) {
  start_server("echo");
  ApiRequest request = get("/v1/a/../b?");
  request.method = "POST";
  request.port = 8443;
  request.headers = {
      {"accept", "application/json"}, {"Content-Type", "application/json"}, {"X-Empty", ""}};
  request.body = "{}";
  const auto response = send(request, {SERVER}, rig_->policy(rig_->pin));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->body,
            "POST /v1/a/../b? HTTP/1.1\r\nHost: api.pin.test:8443\r\naccept: application/json\r\n"
            "Content-Type: application/json\r\nX-Empty:\r\nContent-Length: 2\r\n\r\n{}");
}

TEST_F(PinnedTransport, PostPutAndPatchAlwaysSendABodyOtherMethodsOnlyOneThatIsNotEmpty) {
  start_server("echo");
  for (const auto& [method, sent] :
       {std::pair{"POST", "Content-Length: 0\r\n"}, std::pair{"PATCH", "Content-Length: 0\r\n"},
        std::pair{"DELETE", ""}}) {
    SCOPED_TRACE(method);
    ApiRequest request = get("/");
    request.method = method;
    const auto response = send(request, {SERVER}, rig_->policy(rig_->pin));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->body, std::string(method) +
                                  " / HTTP/1.1\r\nHost: api.pin.test\r\nAccept: */*\r\n" + sent +
                                  "\r\n");
  }
}

TEST_F(PinnedTransport, WrongPinIsRefusedBeforeAnyRequestByteReachesTheServer) {
  start_server("echo");
  const auto response =
      send(get(), {SERVER}, rig_->policy(rig_->rogue_pin + "," + rig_->rogue_pin));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "tls: o certificado da API não é o do NUVRA (pinning)");
  const auto counts = request_byte_counts();
  ASSERT_FALSE(counts.empty()) << "the server never saw the handshake complete";
  for (const int count : counts) EXPECT_EQ(count, 0);
}

TEST_F(PinnedTransport, PinsAreNotCheckedOncePastTheirEndDate) {
  start_server("echo");
  PinPolicy policy = rig_->policy(rig_->rogue_pin);
  policy.pin_expiry = "0000000001";
  const auto response = send(get(), {SERVER}, policy);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);

  policy.pin_expiry = "99999999x9";
  const auto forever = send(get(), {SERVER}, policy);
  ASSERT_FALSE(forever);
  EXPECT_EQ(forever.error(), "tls: o certificado da API não é o do NUVRA (pinning)");
}

TEST_F(PinnedTransport, ChainOrNameThatValidationRefusesFailsInTheHandshakeWhateverThePins) {
  const std::string prefix = "tls: handshake com a API falhou (";
  for (const auto& [certificate, pins] :
       {std::pair{"untrusted", rig_->rogue_pin}, std::pair{"wrongname", rig_->pin}}) {
    SCOPED_TRACE(certificate);
    start_server("echo", certificate);
    PinPolicy policy = rig_->policy(pins);
    policy.pin_expiry = "0000000001";
    const auto response = send(get(), {SERVER}, policy);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().substr(0, prefix.size()), prefix) << response.error();
    EXPECT_EQ(response.error().back(), ')');
    server_.reset();
  }
}

TEST_F(PinnedTransport, AddressesAreTriedIpv4FirstInOrderAndTheLastFailureIsReported) {
  const auto policy = rig_->policy(rig_->pin);
  const auto none = send(get(), {}, policy);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "send: sem endereço para a API");

  const auto refused = send(get(), {REFUSING, REFUSING}, policy);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "send: falha de conexão (connection refused)");

  // The refusal comes first; the black hole, tried last, uses up the rest of the time.
  const auto timed_out = send(get(), {REFUSING, BLACK_HOLE}, policy, 1 << 20, 1500ms);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), "send: tempo esgotado (timeout)");

  // The black hole may take only half of the time, leaving the rest for the server.
  start_server("echo");
  const auto shared = send(get(), {BLACK_HOLE, SERVER}, policy, 1 << 20, 3s);
  ASSERT_TRUE(shared) << shared.error();
  EXPECT_EQ(shared->status, 200);

  // Both families answer, and differently: the IPv4 server must be the one reached.
  server_.reset();
  const auto v6_server = launch_server("size", "server", 6, SERVER_V6);
  const auto v4_server = launch_server("size", "server", 4, SERVER);
  const auto reached = send(get(), {SERVER_V6, SERVER}, policy);
  ASSERT_TRUE(reached) << reached.error();
  EXPECT_EQ(reached->body, "xxxx");
}

TEST_F(PinnedTransport, IPv6AddressesWorkToo) {
  start_server("echo", "server", 0, SERVER_V6);
  const auto response = send(get(), {SERVER_V6}, rig_->policy(rig_->pin));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
}

TEST_F(PinnedTransport, BodyUpToTheCapIsAcceptedAndOneByteMoreIsRefused) {
  start_server("size", "server", 100000);
  const auto policy = rig_->policy(rig_->pin);
  const auto at_cap = send(get(), {SERVER}, policy, 100000);
  ASSERT_TRUE(at_cap) << at_cap.error();
  EXPECT_EQ(at_cap->body, std::string(100000, 'x'));

  const auto over = send(get(), {SERVER}, policy, 99999);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "body: resposta grande demais");
}

TEST_F(PinnedTransport, ServerThatStopsAnsweringEndsAtTheDeadline) {
  for (const char* mode : {"mute", "silent", "stall-body"}) {
    SCOPED_TRACE(mode);
    start_server(mode, "server", 1000);
    const auto budget = 1500ms;
    const auto started = Clock::now();
    const auto response = send(get(), {SERVER}, rig_->policy(rig_->pin), 1 << 20, budget);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "send: tempo esgotado (timeout)");
    // The 10 s step limit or a second full wait would show here; a loaded machine not.
    EXPECT_LT(Clock::now() - started, budget + 1s) << "the call outlived its deadline";
    server_.reset();
  }
}

TEST_F(PinnedTransport, ResponseHeadsAtTheEdgesOfWhatTheClientAccepts) {
  start_server("raw");
  for (const auto& c : test::raw_head_cases()) {
    SCOPED_TRACE(c.name);
    const auto response =
        send(get(test::raw_reply_path(c)), {SERVER}, rig_->policy(rig_->pin), 1 << 20, 5s);
    if (c.status == 0) {
      ASSERT_FALSE(response);
      EXPECT_EQ(response.error(), c.api_error);
      continue;
    }
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->headers, c.headers);
    EXPECT_EQ(response->body, c.body);
  }
}

TEST_F(PinnedTransport, BrokenStreamsEndInTheirPhasesText) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"raw-cut", "tls: handshake com a API falhou ("},
      {"close", "send: "},
      {"garbage", "send: "},
      {"record-cut", "send: "},
      {"cut-body", "body: "},
  };
  for (const auto& [mode, prefix] : cases) {
    SCOPED_TRACE(mode);
    start_server(mode, "server", 1000);
    const auto response = send(get(), {SERVER}, rig_->policy(rig_->pin), 1 << 20, 5s);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().substr(0, prefix.size()), prefix) << response.error();
    server_.reset();
  }
}

}  // namespace
}  // namespace nuvra::pin
