// The guarded fetch against real HTTP servers. A client namespace runs the driver; a server
// namespace runs fetch_test_server.py on 198.18.0.2 and 198.18.0.3 (public to the guard)
// and 10.0.0.1 (private). Names come from the client namespace's own hosts file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "raw_response_heads.h"
#include "rig/netns.h"
#include "rig/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct Rig {
  nuvra::rig::NetNamespace client{"fetchc"};
  nuvra::rig::NetNamespace server{"fetchs"};
  nuvra::rig::TempFolder tls_folder{"fetch-tls"};
  const std::filesystem::path& tls_dir = tls_folder.path();
  std::unique_ptr<nuvra::rig::BackgroundProcess> http;
  std::unique_ptr<nuvra::rig::BackgroundProcess> https;
};

class FetchIntegrationTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!nuvra::rig::missing_prerequisites().empty()) return;
    rig_ = new Rig;
    ASSERT_TRUE(
        nuvra::rig::connect_veth(rig_->client, "198.18.0.1/24", &rig_->server, "198.18.0.2/24"));
    const std::string server_end = nuvra::rig::veth_end_name(rig_->server);
    const std::string client_end = nuvra::rig::veth_end_name(rig_->client);
    ASSERT_EQ(rig_->server.sh("ip addr add 198.18.0.3/24 dev " + server_end +
                              " && ip addr add 10.0.0.1/24 dev " + server_end),
              0);
    ASSERT_EQ(rig_->client.sh("ip addr add 10.0.0.2/24 dev " + client_end), 0);
    rig_->client.write_hosts(
        "198.18.0.2 a.test\n"
        "198.18.0.3 b.test\n"
        "10.0.0.1 private.test\n"
        "10.0.0.1 mixed.test\n"
        "198.18.0.2 mixed.test\n"
        "127.0.0.1 loop.test\n");
    rig_->http = std::make_unique<nuvra::rig::BackgroundProcess>(
        rig_->server, std::vector<std::string>{
                          "python3", NUVRA_SOURCE_DIR "/tests/net/fetch_test_server.py", "8080"});
    ASSERT_TRUE(nuvra::rig::wait_for_tcp(rig_->client, "198.18.0.2", 8080, 10s));

    // A certificate no system root vouches for: the general client must refuse it.
    ASSERT_FALSE(rig_->tls_dir.empty());
    const std::string cert = (rig_->tls_dir / "cert.pem").string(),
                      key = (rig_->tls_dir / "key.pem").string();
    ASSERT_EQ(nuvra::rig::run_command({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                       "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1",
                                       "-subj", "/CN=a.test", "-addext",
                                       "subjectAltName=DNS:a.test", "-keyout", key, "-out", cert})
                  .exit_code,
              0);
    rig_->https = std::make_unique<nuvra::rig::BackgroundProcess>(
        rig_->server,
        std::vector<std::string>{"python3", NUVRA_SOURCE_DIR "/tests/net/fetch_test_server.py",
                                 "8443", cert, key});
    ASSERT_TRUE(nuvra::rig::wait_for_tcp(rig_->client, "198.18.0.2", 8443, 10s));
  }

  static void TearDownTestSuite() {
    delete rig_;
    rig_ = nullptr;
  }

  void SetUp() override {
    NUVRA_RIG_REQUIRE_ROOT();
    ASSERT_NE(rig_, nullptr);
  }

  struct Outcome {
    int exit_code;
    std::string output;
  };

  // Runs the driver in the client namespace; --check-leaks makes a leaked thread or
  // descriptor fail as exit code 3, and the sanitizers fail on leaked memory.
  static Outcome fetch(std::vector<std::string> args) {
    std::vector<std::string> argv = {NUVRA_FETCH_DRIVER};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--check-leaks");
    auto result = rig_->client.run(argv);
    return {result.exit_code, result.output};
  }

  static json answer(std::vector<std::string> args) {
    auto outcome = fetch(std::move(args));
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    if (outcome.exit_code != 0) return json();
    return json::parse(outcome.output);
  }

  static std::string error(std::vector<std::string> args) {
    auto outcome = fetch(std::move(args));
    EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
    return outcome.output;
  }

  static inline Rig* rig_ = nullptr;
};

TEST_F(FetchIntegrationTest, FiveRedirectsAreFollowedTheSixthRefused) {
  auto five = answer({"http://a.test:8080/redirect/5"});
  EXPECT_EQ(five["status"], 200);
  EXPECT_EQ(five["body"], "done");
  EXPECT_EQ(error({"http://a.test:8080/redirect/6"}), "send: redirecionamentos demais");
}

TEST_F(FetchIntegrationTest, PrivateAndLoopbackTargetsAreRefused) {
  const std::string not_public =
      "bloqueado: o endereço não é público (loopback, rede local ou reservado)";
  EXPECT_EQ(error({"http://a.test:8080/to?http://10.0.0.1:8080/whoami"}), not_public);
  EXPECT_EQ(error({"http://a.test:8080/to?http://private.test:8080/whoami"}), not_public);
  EXPECT_EQ(error({"http://127.0.0.1:8080/"}), not_public);
  EXPECT_EQ(error({"http://loop.test:8080/"}), not_public);
  EXPECT_EQ(error({"http://private.test:8080/whoami"}), not_public);
}

TEST_F(FetchIntegrationTest, NameWithPrivateAndPublicAddressesUsesThePublicOne) {
  // The private address is listed first and answers too; only the public one may be used.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(answer({"http://mixed.test:8080/whoami"})["body"], "198.18.0.2");
}

TEST_F(FetchIntegrationTest, RequestAsTheServerSeesIt) {
  auto outcome = rig_->client.run({"env",
                                   "http_proxy=http://198.18.0.3:9/",
                                   "HTTP_PROXY=http://198.18.0.3:9/",
                                   "all_proxy=http://198.18.0.3:9/",
                                   NUVRA_FETCH_DRIVER,
                                   "http://us%65r:p%40ss@b.test:8080/echo",
                                   "--method",
                                   "post",
                                   "--header",
                                   "Content-Type",
                                   "text/plain",
                                   "--header",
                                   "X-Dup",
                                   "1",
                                   "--header",
                                   "x-dup",
                                   "2",
                                   "--header",
                                   "Host",
                                   "evil.test",
                                   "--body",
                                   "ol\u00e1",
                                   "--check-leaks"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  auto response = json::parse(outcome.output);
  auto seen = json::parse(response["body"].get<std::string>());
  EXPECT_EQ(seen["method"], "POST");
  EXPECT_EQ(seen["body"], "ol\u00e1");
  auto headers = seen["headers"];
  auto values = [&](const std::string& name) {
    std::vector<std::string> found;
    for (const auto& pair : headers) {
      if (pair[0] == name) found.push_back(pair[1]);
    }
    return found;
  };
  EXPECT_EQ(values("host"), std::vector<std::string>{"b.test:8080"});
  EXPECT_EQ(values("authorization"), std::vector<std::string>{"Basic dXNlcjpwQHNz"});  // user:p@ss
  EXPECT_EQ(values("accept"), std::vector<std::string>{"*/*"});
  EXPECT_EQ(values("accept-encoding"), std::vector<std::string>{});
  EXPECT_EQ(values("content-type"), std::vector<std::string>{"text/plain"});
  EXPECT_EQ(values("content-length"), std::vector<std::string>{"4"});
  EXPECT_EQ(values("x-dup"), (std::vector<std::string>{"1", "2"}));
  for (const auto& pair : response["headers"]) EXPECT_NE(pair[0], "set-cookie");
}

TEST_F(FetchIntegrationTest, BodyCapAtTheLimitAndOneOver) {
  constexpr long long LIMIT = 134'217'728;
  for (const char* route : {"bytes", "stream"}) {
    auto at_limit = answer(
        {"http://a.test:8080/" + std::string(route) + "/" + std::to_string(LIMIT), "--summary"});
    EXPECT_EQ(at_limit["body_bytes"], LIMIT) << route;
    EXPECT_EQ(error({"http://a.test:8080/" + std::string(route) + "/" + std::to_string(LIMIT + 1),
                     "--summary"}),
              "body: resposta grande demais")
        << route;
  }
  auto head = answer({"http://a.test:8080/bytes/200000000", "--method", "HEAD", "--summary"});
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["body_bytes"], 0);
}

TEST_F(FetchIntegrationTest, ResponseHeadsAtTheEdgesOfWhatTheClientAccepts) {
  for (const auto& c : nuvra::test::raw_head_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> args = {"http://a.test:8080" + nuvra::test::raw_reply_path(c),
                                           "--deadline-ms", "5000"};
    if (c.status == 0) {
      EXPECT_EQ(error(args), c.general_error);
      continue;
    }
    auto response = answer(args);
    EXPECT_EQ(response["status"], c.status);
    EXPECT_EQ(response["headers"], json(c.headers));
    EXPECT_EQ(response["body"], c.body);
  }
}

TEST_F(FetchIntegrationTest, CharsetDecoding) {
  EXPECT_EQ(answer({"http://a.test:8080/latin1"})["body"], "caf\u00e9 \u00a3");
  EXPECT_EQ(answer({"http://a.test:8080/cp1252"})["body"], "\u201col\u00e1\u201d \u20ac");
  EXPECT_EQ(answer({"http://a.test:8080/bom"})["body"], "ol\u00e1");
}

TEST_F(FetchIntegrationTest, StalledHeadAndStalledBodyTimeOut) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(error({"http://a.test:8080/stall-head/10", "--deadline-ms", "1500"}),
            "send: tempo esgotado (timeout)");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_EQ(error({"http://a.test:8080/stall-body/10", "--deadline-ms", "1500"}),
            "body: tempo esgotado (timeout)");
}

TEST_F(FetchIntegrationTest, UntrustedCertificateFailsToConnect) {
  auto text = error({"https://a.test:8443/whoami"});
  EXPECT_EQ(text.rfind("send: falha de conexão: ", 0), 0u) << text;
}

TEST_F(FetchIntegrationTest, ConnectionRefusedAndIpv6InTunnel) {
  EXPECT_EQ(error({"http://b.test:8081/"}).rfind("send: falha de conexão", 0), 0u);
  EXPECT_EQ(error({"http://[2600::1]:8080/", "--tunnel-up"}),
            "bloqueado: só IPv6, que não passa pelo túnel da VPN");
  EXPECT_EQ(error({"ftp://a.test/"}), "bloqueado: só http e https");
}

}  // namespace
