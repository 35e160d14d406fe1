// The real helper process, started by the window process's real launch code (directly,
// since the tests run as root) and linked over real loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "rig/ci.h"
#include "rig/netns.h"
#include "rig/temp_folder.h"
#include "vpn_ipc/helper_link.h"
#include "vpn_ipc/helper_processes.h"
#include "vpn_ipc/played_helper.h"

namespace nuvra::vpn_ipc {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The first connection on a non-blocking listener within 5 s, made blocking; null if none.
std::unique_ptr<platform::TcpStream> accept_soon(platform::LoopbackListener& listener) {
  for (int tries = 0; tries < 100; ++tries) {
    auto accepted = listener.accept();
    if (!accepted) {
      ADD_FAILURE() << accepted.error();
      return nullptr;
    }
    if (*accepted) {
      EXPECT_TRUE((*accepted)->set_blocking(true));
      return std::move(*accepted);
    }
    std::this_thread::sleep_for(50ms);
  }
  return nullptr;
}

// A launcher that starts the real helper with `arguments(port, token)` in place of its own.
HelperLauncher launching(
    std::function<platform::HelperLaunchRequest(std::uint16_t, const std::string&)> request) {
  return [request](std::uint16_t port, const std::string& token) {
    return platform::start_elevated_helper(request(port, token));
  };
}

class HelperProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { NUVRA_RIG_REQUIRE_ROOT(); }

  HelperClient& client(HelperLauncher launcher, SteadyNow now = Clock::now) {
    client_.emplace(std::move(launcher), HelperWaits{}, std::move(now));
    return *client_;
  }

  json ask(const json& request) {
    auto reply = client_->request(request);
    EXPECT_TRUE(reply) << reply.error();
    return reply ? *reply : json();
  }

  testing::RecordingLauncher real_{NUVRA_DESKTOP};
  std::optional<HelperClient> client_;
};

TEST_F(HelperProcessTest, ServesTheLineProtocolAndEndsWithTheLink) {
  HelperClient& link = client(real_.launcher());
  ASSERT_EQ(link.prepare().value(), true);
  const auto pid = testing::helper_pid(real_.port->load());
  ASSERT_TRUE(pid);

  const struct {
    json request;
    json reply;
  } rows[] = {
      {status_request(), {{"ok", true}, {"status", "down"}}},
      {handshake_request(), {{"ok", true}, {"age", -1}}},
      {down_request(), {{"ok", true}}},
      {json{{"cmd", "up"}}, {{"ok", false}, {"error", "Interface.PrivateKey ausente"}}},
      {up_request("[Interface]\nAddress = 10.0.0.2/32\n", "casa"),
       {{"ok", false}, {"error", "Interface.PrivateKey ausente"}}},
      {unpin_request("10.0.0.01"), {{"ok", false}, {"error", "IP inválido"}}},
      {json{{"cmd", "restart"}}, {{"ok", false}, {"error", "comando desconhecido"}}},
      {json::array({"status"}), {{"ok", false}, {"error", "comando desconhecido"}}},
  };
  for (const auto& row : rows) EXPECT_EQ(ask(row.request), row.reply) << row.request.dump();

  // A live helper is probed, not replaced.
  ASSERT_EQ(link.prepare().value(), true);
  EXPECT_EQ(testing::helper_pid(real_.port->load()), pid);

  link.shutdown();
  EXPECT_TRUE(testing::helper_gone(real_.port->load()));
  EXPECT_EQ(link.request(status_request()).error(), "VPN não preparada");
}

TEST_F(HelperProcessTest, AHelperWithoutRightsRefusesUp) {
  HelperClient& link = client(launching([](std::uint16_t port, const std::string& token) {
    return platform::HelperLaunchRequest{
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all", NUVRA_DESKTOP,
         "--vpn-helper", std::to_string(port), token}};
  }));
  ASSERT_EQ(link.prepare().value(), true);
  EXPECT_EQ(ask(up_request("", "casa")),
            (json{{"ok", false}, {"error", "sem permissão de administrador"}}));
  EXPECT_EQ(ask(status_request()), (json{{"ok", true}, {"status", "down"}}));
}

TEST_F(HelperProcessTest, WithoutRightsTheLaunchGoesThroughPkexecAndAFailedOneIsARefusal) {
  if (rig::run_command({"sh", "-c", "command -v pkexec setpriv"}).exit_code != 0) {
    NUVRA_RIG_SKIP_OR_FAIL("needs pkexec and setpriv");
  }
  // No polkit authentication can succeed here (no agent answers for this user), which is
  // what a cancelled prompt looks like to the window process.
  const auto out = rig::run_command({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     "--inh-caps=-all", NUVRA_PREPARE_DRIVER, NUVRA_DESKTOP});
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.output, "false\n");
}

// A stand-in pkexec (bound over the real one in a private mount namespace) that keeps its
// prompt open longer than the connect deadline, then does what the row says; pkexec runs
// the helper in its own process, as the stand-in's exec does.
TEST_F(HelperProcessTest, ASlowPkexecPromptHasNoTimeLimitAndItsEndTellsTheOutcome) {
  if (rig::run_command({"sh", "-c", "command -v unshare setpriv && test -e /usr/bin/pkexec"})
          .exit_code != 0) {
    NUVRA_RIG_SKIP_OR_FAIL("needs unshare, setpriv and /usr/bin/pkexec");
  }
  rig::TempFolder folder("nuvra-pkexec");
  ASSERT_FALSE(folder.path().empty());
  std::filesystem::permissions(folder.path(), std::filesystem::perms::all &
                                                  ~std::filesystem::perms::group_write &
                                                  ~std::filesystem::perms::others_write);
  static constexpr auto prompt = 3s;
  static constexpr auto deadline = 1s;
  const struct {
    const char* name;
    std::string after_prompt;
    std::string output;
    std::chrono::milliseconds at_least;
  } rows[] = {
      {"consent", "exec \"$@\"", "true\n", prompt},
      {"refusal", "exit 126", "false\n", prompt},
      {"consent, then no helper", "exit 0", "error: o ajudante da VPN não respondeu\n",
       prompt + deadline},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto stand_in = folder.path() / "pkexec";
    std::ofstream(stand_in) << "#!/bin/sh\nsleep " << prompt.count() << "\n"
                            << row.after_prompt << "\n";
    std::filesystem::permissions(
        stand_in, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                      std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                      std::filesystem::perms::others_exec);
    const auto begin = Clock::now();
    const auto out = rig::run_command(
        {"unshare", "--mount", "--propagation", "private", "sh", "-c",
         "mount --bind \"$0\" /usr/bin/pkexec && exec setpriv --reuid=65534 --regid=65534 "
         "--clear-groups --inh-caps=-all \"$@\"",
         stand_in.string(), NUVRA_PREPARE_DRIVER, NUVRA_DESKTOP,
         std::to_string(std::chrono::milliseconds(deadline).count())});
    const auto took = Clock::now() - begin;
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.output, row.output);
    EXPECT_GE(took, row.at_least);
    EXPECT_LT(took, prompt + deadline + 5s);
  }
}

TEST_F(HelperProcessTest, AKilledHelperEmptiesTheLinkAndTheNextPrepareStartsAnother) {
  HelperClient& link = client(real_.launcher());
  ASSERT_EQ(link.prepare().value(), true);
  const std::uint16_t first_port = real_.port->load();
  const auto first = testing::helper_pid(first_port);
  ASSERT_TRUE(first);
  // Stopped, it takes the request without answering; killed, it never will.
  ASSERT_EQ(kill(*first, SIGSTOP), 0);
  Result<json> reply = Error{"not asked"};
  std::thread asking([&] { reply = link.request(status_request()); });
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(kill(*first, SIGKILL), 0);
  asking.join();
  ASSERT_TRUE(testing::helper_gone(first_port));
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error() == "o ajudante da VPN encerrou" ||
              reply.error().find("(os error ") != std::string::npos)
      << reply.error();
  EXPECT_FALSE(link.linked());

  ASSERT_EQ(link.prepare().value(), true);
  EXPECT_NE(real_.port->load(), first_port);
  EXPECT_TRUE(testing::helper_pid(real_.port->load()));
  EXPECT_EQ(ask(status_request()), (json{{"ok", true}, {"status", "down"}}));
}

// The link's clock is the real one until the helper, seen at its launch, has ended; then
// it jumps the whole connect deadline ahead, so the wait for another helper ends at once.
TEST_F(HelperProcessTest, AHelperWithTheWrongTokenIsNeverLinked) {
  std::uint16_t port = 0;
  const HelperLauncher wrong_token = launching([&port](std::uint16_t chosen, const std::string&) {
    port = chosen;
    return platform::HelperLaunchRequest{
        NUVRA_DESKTOP, {"--vpn-helper", std::to_string(chosen), std::string(64, '0')}};
  });
  bool ended = false;  // read and written only on the thread that prepares
  HelperClient& link = client(
      [&](std::uint16_t chosen, const std::string& token) {
        auto launch = wrong_token(chosen, token);
        EXPECT_TRUE(rig::eventually(testing::HELPER_EXIT_WAIT,
                                    [&] { return testing::helper_pid(chosen).has_value(); }));
        return launch;
      },
      [&] {
        ended = ended || !testing::helper_pid(port);
        return Clock::now() + (ended ? HELPER_CONNECT_DEADLINE : Clock::duration{});
      });
  auto prepared = link.prepare();
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), "o ajudante da VPN não respondeu");
  EXPECT_TRUE(ended) << "given up while the helper was still there";
  EXPECT_FALSE(link.linked());
  // Its connection was closed, so it has ended.
  EXPECT_TRUE(testing::helper_gone(port));
}

TEST_F(HelperProcessTest, AStrayProcessConnectingFirstDoesNotKeepTheHelperOut) {
  std::optional<rig::Child> stray;
  auto real = real_.launcher();
  HelperClient& link = client([&](std::uint16_t port, const std::string& token) {
    stray.emplace(std::vector<std::string>{
        "/bin/bash", "-c",
        "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + " && echo intruder >&3 && sleep 2"});
    std::this_thread::sleep_for(300ms);
    return real(port, token);
  });
  ASSERT_EQ(link.prepare().value(), true);
  EXPECT_EQ(ask(status_request()), (json{{"ok", true}, {"status", "down"}}));
  ASSERT_TRUE(stray);
  EXPECT_EQ(stray->wait(), 0);
}

TEST_F(HelperProcessTest, BadArgumentsEndTheHelperWithoutConnecting) {
  auto listener = platform::listen_loopback(HELPER_LISTEN_BACKLOG);
  ASSERT_TRUE(listener);
  ASSERT_TRUE((*listener)->set_nonblocking());
  const std::string port = std::to_string((*listener)->local_port().value());
  const std::string token(64, 'a');
  using Args = std::vector<std::string>;
  for (const Args& args : {Args{}, Args{"0", token}, Args{"-" + port, token}, Args{"65536", token},
                           Args{port}, Args{port, ""}}) {
    Args argv{NUVRA_DESKTOP, "--vpn-helper"};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(rig::run_command(argv).exit_code, 0) << argv.size();
    auto accepted = (*listener)->accept();
    ASSERT_TRUE(accepted) << accepted.error();
    EXPECT_EQ(*accepted, nullptr) << argv.size();
  }

  // "+port" is the port; the first line is the token, unchanged.
  rig::Child helper({NUVRA_DESKTOP, "--vpn-helper", "+" + port, token, "ignored"});
  std::unique_ptr<platform::TcpStream> connection = accept_soon(**listener);
  ASSERT_TRUE(connection);
  {
    LineReader reader(std::move(connection));
    std::string line;
    ASSERT_TRUE(reader.read_line(line));
    EXPECT_EQ(line, token + "\n");
  }  // closing our end ends the helper
  EXPECT_EQ(helper.wait(), 0);
}

// The wire as the window process never writes it: a request ended by "\r\n", and a line
// that is not JSON, which gets no reply while the request after it gets one.
TEST_F(HelperProcessTest, TakesCrlfRequestsAndSkipsLinesThatAreNotJson) {
  auto listener = platform::listen_loopback(HELPER_LISTEN_BACKLOG);
  ASSERT_TRUE(listener);
  ASSERT_TRUE((*listener)->set_nonblocking());
  const std::string port = std::to_string((*listener)->local_port().value());
  const std::string token(64, 'b');
  rig::Child helper({NUVRA_DESKTOP, "--vpn-helper", port, token});
  std::unique_ptr<platform::TcpStream> connection = accept_soon(**listener);
  ASSERT_TRUE(connection);
  auto writer = connection->duplicate();
  ASSERT_TRUE(writer);
  LineReader reader(std::move(connection));
  const auto next = [&reader] {
    std::string line;
    EXPECT_TRUE(reader.read_line(line));
    return line;
  };
  ASSERT_EQ(next(), token + "\n");

  ASSERT_TRUE((*writer)->write_text("{\"cmd\":\"status\"}\r\n"));
  EXPECT_EQ(next(), "{\"ok\":true,\"status\":\"down\"}\n");
  ASSERT_TRUE((*writer)->write_text("status, please\n{\"cmd\":\"handshake\"}\n"));
  EXPECT_EQ(next(), "{\"age\":-1,\"ok\":true}\n");
  ASSERT_TRUE((*writer)->write_text("{\"cmd\":\r\n{\"cmd\":\"status\"}\r\n"));
  EXPECT_EQ(next(), "{\"ok\":true,\"status\":\"down\"}\n");

  // Nothing else was answered: after the end of the requests only the end of the stream.
  ASSERT_TRUE((*writer)->shutdown_send());
  EXPECT_EQ(next(), "");
  EXPECT_EQ(helper.wait(), 0);
}

}  // namespace
}  // namespace nuvra::vpn_ipc
