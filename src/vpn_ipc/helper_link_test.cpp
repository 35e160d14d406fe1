// The window process's side of the link against helpers played by threads of this test
// over real loopback connections.
#include "vpn_ipc/helper_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/linux/file_descriptor.h"
#include "platform/linux/helper_process.h"
#include "platform/os_error.h"
#include "vpn_ipc/played_helper.h"

namespace nuvra::vpn_ipc {
namespace {

using Clock = std::chrono::steady_clock;
using testing::always;
using testing::HelperEnd;

// A helper that never connects.
void nothing(std::uint16_t, const std::string&) {}

// A helper that connects and proves itself when the test says so, on the thread that
// prepares; the launcher it wraps hands it the port and token.
struct LateHelper {
  HelperLauncher wrap(HelperLauncher launch) {
    return [this, launch](std::uint16_t chosen, const std::string& proof) {
      port = chosen;
      token = proof;
      return launch(chosen, proof);
    };
  }
  void connect() {
    if (end.writer) return;
    end = HelperEnd::connect(port);
    end.send(token + "\n");
  }
  bool connected() const { return end.writer != nullptr; }

  std::uint16_t port = 0;
  std::string token;
  HelperEnd end;
};

// The window process and the helpers played here share this test's process, so the ends
// of the connections the window process accepted are descriptors of this process too: the
// receive time-outs it set are read from the sockets themselves.

// A descriptor of the window process's end of a connection accepted on `port` (its local
// port is the listener's, and it has a peer), or -1 while there is none.
int window_end(std::uint16_t port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET || ntohs(address.sin_port) != port) {
      continue;
    }
    length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) return fd;
  }
  return -1;
}

std::chrono::milliseconds receive_timeout(int fd) {
  timeval value{};
  socklen_t length = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, &length) != 0) {
    ADD_FAILURE() << platform::os_error_text(errno);
    return {};
  }
  return std::chrono::seconds(value.tv_sec) + std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::microseconds(value.tv_usec));
}

// The receive time-out of the window process's end of its one connection on `port`.
std::chrono::milliseconds window_receive_timeout(std::uint16_t port) {
  const int fd = window_end(port);
  if (fd < 0) {
    ADD_FAILURE() << "the window process has no connection on port " << port;
    return {};
  }
  return receive_timeout(fd);
}

// A prepare that ended with its helper linked, or that gave it up as not answering.
void expect_linked_or_not_answering(const Result<bool>& prepared, bool linked) {
  if (linked) {
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_TRUE(*prepared);
  } else {
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), "o ajudante da VPN não respondeu");
  }
}

class HelperLinkTest : public ::testing::Test {
 protected:
  void TearDown() override { end_helpers(); }

  // Closes the link, so played helpers see the end, and waits for them.
  void end_helpers() {
    client_.reset();
    played_.join();
  }

  HelperLauncher launcher(std::function<void(std::uint16_t, const std::string&)> play,
                          bool refused = false) {
    return played_.launcher(std::move(play), refused);
  }
  HelperLauncher serving(testing::Script script) { return played_.serving(std::move(script)); }

  HelperClient& client(HelperLauncher launch, HelperWaits waits = {}, SteadyNow now = Clock::now) {
    client_.emplace(std::move(launch), waits, std::move(now));
    return *client_;
  }

  testing::PlayedHelpers played_;
  std::optional<HelperClient> client_;
};

TEST_F(HelperLinkTest, PreparedLinkCarriesRequestsAndIsProbedInsteadOfRelaunched) {
  HelperClient& link = client(serving(always("{\"ok\":true,\"status\":\"down\"}\n")));
  EXPECT_FALSE(link.linked());
  ASSERT_EQ(link.prepare().value(), true);
  EXPECT_TRUE(link.linked());
  auto reply = link.request(handshake_request());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["status"], "down");

  ASSERT_EQ(link.prepare().value(), true);
  EXPECT_EQ(played_.launches.load(), 1);
  EXPECT_EQ(played_.requests(),
            (std::vector<std::string>{R"({"cmd":"handshake"})", R"({"cmd":"status"})"}));
}

TEST_F(HelperLinkTest, TwoPreparesAtOnceStartOneHelper) {
  HelperClient& link = client(launcher([this](std::uint16_t port, const std::string& token) {
    std::this_thread::sleep_for(300ms);
    HelperEnd end = HelperEnd::connect(port);
    end.send(token + "\n");
    while (auto request = end.next()) {
      played_.record(*request);
      end.send("{\"ok\":true,\"status\":\"down\"}\n");
    }
  }));
  Result<bool> first = false, second = false;
  std::thread other([&] { first = link.prepare(); });
  second = link.prepare();
  other.join();
  EXPECT_TRUE(first.value());
  EXPECT_TRUE(second.value());
  EXPECT_EQ(played_.launches.load(), 1);
  EXPECT_EQ(played_.requests(), std::vector<std::string>{R"({"cmd":"status"})"});
}

TEST_F(HelperLinkTest, OnlyTheExactTokenIsAcceptedAfterTrimming) {
  const auto same = [](const std::string& token) { return token; };
  const struct {
    const char* name;
    std::function<std::string(const std::string&)> line;
    bool accepted;
  } rows[] = {
      {"plain", [&](const std::string& t) { return same(t) + "\n"; }, true},
      {"crlf", [](const std::string& t) { return t + "\r\n"; }, true},
      {"blanks", [](const std::string& t) { return "  \t" + t + " \n"; }, true},
      {"upper case",
       [](const std::string& t) {
         std::string upper = t;
         for (char& c : upper) c = static_cast<char>(std::toupper(c));
         return upper + "\n";
       },
       false},
      {"one byte short", [](const std::string& t) { return t.substr(1) + "\n"; }, false},
      {"one byte more", [](const std::string& t) { return t + "0\n"; }, false},
      {"empty", [](const std::string&) { return std::string("\n"); }, false},
      {"huge", [](const std::string& t) { return t + std::string(100000, ' ') + "x\n"; }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::atomic<bool> first_was_closed{false};
    HelperClient& link = client(launcher([&](std::uint16_t port, const std::string& token) {
      HelperEnd first = HelperEnd::connect(port);
      first.send(row.line(token));
      if (!row.accepted) {
        first_was_closed = !first.next().has_value();
        HelperEnd second = HelperEnd::connect(port);
        second.send(token + "\n");
        (void)second.next();
      } else {
        (void)first.next();
      }
    }));
    auto prepared = link.prepare();
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_TRUE(*prepared);
    end_helpers();
    EXPECT_EQ(first_was_closed.load(), !row.accepted);
  }
}

// Both connect before the first accept, the stray first. The clock stands still, so the
// connect deadline never passes: only the token wait can end the stray's turn.
TEST_F(HelperLinkTest, ASilentStrayConnectionIsClosedAfterItsTokenWaitAndTheHelperIsAccepted) {
  const SteadyNow still = [] { return Clock::time_point{}; };
  const HelperLauncher played = played_.launcher(nothing, false, still);
  HelperEnd stray;
  HelperEnd helper;
  HelperClient& link = client(
      [&](std::uint16_t port, const std::string& token) {
        stray = HelperEnd::connect(port);
        helper = HelperEnd::connect(port);
        helper.send(token + "\n");
        return played(port, token);
      },
      {.token = 50ms}, still);
  EXPECT_EQ(link.prepare().value(), true);
  EXPECT_TRUE(link.linked());
  EXPECT_FALSE(stray.next().has_value());  // closed by the window process, having sent nothing
}

// The deadline is fixed when the elevation step ends. A stray connection waiting first,
// which never sends a token, holds the accept loop while the clock moves on; the helper
// connects when the loop, done with the stray, looks at the clock again, and is linked only
// if the deadline has not passed meanwhile.
TEST_F(HelperLinkTest, AStrayConnectionCannotPushTheConnectDeadlineBack) {
  static constexpr auto deadline = 1000ms;  // on the test's clock
  const struct {
    const char* name;
    std::chrono::milliseconds held;  // how far the clock moves while the stray is there
    bool linked;
  } rows[] = {
      {"helper within the deadline", deadline / 2, true},
      {"helper past the deadline", 2 * deadline, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Read and moved only on the thread that prepares.
    const Clock::time_point step_end = Clock::now();
    Clock::duration moved{};
    bool stray_done = false;
    LateHelper helper;
    const SteadyNow now = [&] {
      if (stray_done) helper.connect();
      return step_end + moved;
    };
    const HelperLauncher played = helper.wrap(played_.launcher(nothing, false, now));
    client_.emplace(
        [&](std::uint16_t chosen, const std::string& proof) {
          auto launch = played(chosen, proof);
          HelperEnd stray = HelperEnd::connect(chosen);
          moved = row.held;
          stray_done = true;
          return launch;  // the stray closes here, having sent nothing
        },
        HelperWaits{.connect_deadline = deadline}, now);
    expect_linked_or_not_answering(client_->prepare(), row.linked);
    EXPECT_EQ(client_->linked(), row.linked);
    ASSERT_TRUE(helper.connected());  // it did connect, after the stray
    end_helpers();
  }
}

TEST_F(HelperLinkTest, ARefusedElevationIsFalseAndClosesTheListener) {
  HelperClient& link = client(launcher(nullptr, /*refused=*/true));
  EXPECT_EQ(link.prepare().value(), false);
  EXPECT_FALSE(link.linked());
  EXPECT_FALSE(platform::connect_loopback(played_.last_port.load()));
}

// On the test's clock: while the prompt is open each look at the elevation step finds it
// half a prompt later, and once it has ended each look at the clock is a whole deadline
// later. The prompt stays open longer than the deadline; a rule counted from the launch
// would give up on each of these before the elevation step has even ended.
TEST_F(HelperLinkTest, TheConnectDeadlineRunsFromTheEndOfTheElevationStep) {
  using platform::LaunchState;
  static constexpr auto prompt = 1500ms;
  static constexpr auto deadline = 1000ms;
  const struct {
    const char* name;
    LaunchState after_prompt;
    bool helper;                   // connects as the prompt ends
    std::optional<bool> prepared;  // nothing: "o ajudante da VPN não respondeu"
  } rows[] = {
      {"consent, then the helper", LaunchState::started, true, true},
      {"refusal", LaunchState::refused, false, false},
      {"consent, then no helper", LaunchState::started, false, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Read and moved only on the thread that prepares.
    Clock::time_point at{};
    const Clock::time_point prompt_end = at + prompt;
    LateHelper helper;
    HelperClient& link =
        client(helper.wrap(played_.stepped_launcher(
                   nothing,
                   [&](Clock::time_point launched) {
                     if (at - launched < prompt) {
                       at += prompt / 2;
                       return platform::LaunchStatus{};
                     }
                     if (row.helper) helper.connect();
                     return platform::LaunchStatus{row.after_prompt, launched + prompt};
                   },
                   [&] { return at; })),
               {.connect_deadline = deadline}, [&] { return at += deadline; });
    auto prepared = link.prepare();
    if (row.prepared) {
      ASSERT_TRUE(prepared) << prepared.error();
      EXPECT_EQ(*prepared, *row.prepared);
    } else {
      ASSERT_FALSE(prepared);
      EXPECT_EQ(prepared.error(), "o ajudante da VPN não respondeu");
      // Given up at the first look past the deadline, not before it.
      EXPECT_GT(at - prompt_end, deadline);
      EXPECT_LE(at - prompt_end, 2 * deadline);
    }
    end_helpers();
  }
}

TEST_F(HelperLinkTest, ALauncherThatCannotStartFailsWithItsText) {
  HelperClient& link = client(elevated_launcher("/nonexistent/nuvra-desktop"));
  auto prepared = link.prepare();
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), "powershell: No such file or directory (os error 2)");
}

// The elevation step's own failures reach the prepare as "powershell: " and the system's
// text: a reaper thread the system refuses (and then nothing was started), and a wait for
// the started child that fails.
TEST_F(HelperLinkTest, ALaunchThatLosesItsChildFailsWithTheSystemsText) {
  using platform::linux_os::ReaperCalls;
  const auto refused_thread = [](std::function<void()>) -> std::thread {
    throw std::system_error(EAGAIN, std::generic_category());
  };
  // It reaps the child, so that nothing is left behind, and then reports a failure.
  const auto failed_wait = [](pid_t pid, int* status, int options) -> pid_t {
    ::waitpid(pid, status, options);
    errno = ECHILD;
    return -1;
  };
  const struct {
    const char* name;
    ReaperCalls calls;
    std::string error;
  } rows[] = {
      {"reaper thread refused",
       {::waitpid, refused_thread},
       "powershell: " + platform::os_error_text(EAGAIN)},
      {"wait failed",
       {failed_wait, ReaperCalls::system().start_thread},
       "powershell: " + platform::os_error_text(ECHILD)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HelperClient& link =
        client(elevated_launcher("/bin/true", [&row](const platform::HelperLaunchRequest& request) {
          return platform::linux_os::start_elevated_helper(request, row.calls);
        }));
    auto prepared = link.prepare();
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), row.error);
  }
}

// The deadline the link is made with by default, at its edge, on the test's clock. The
// elevation step ended seven seconds after the launch (the prompt was open); from that end
// the clock is read a millisecond apart around twenty seconds, then leaps ten seconds a
// look, so that a longer deadline is also found out within a few looks.
TEST_F(HelperLinkTest, TheDefaultConnectDeadlineIsTwentySecondsToTheMillisecond) {
  static constexpr auto expected = 20s;
  static constexpr auto prompt = 7s;
  static constexpr std::chrono::milliseconds around_the_edge[] = {-2ms, -1ms, 0ms, 1ms, 2ms};
  const struct {
    const char* name;
    std::optional<std::chrono::milliseconds> helper_at;  // from the end of the elevation step
    std::chrono::milliseconds last_look;                 // the reading that settled it
  } rows[] = {
      {"helper a millisecond before the deadline", expected - 1ms, expected - 1ms},
      {"no helper", std::nullopt, expected + 1ms},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Clock::time_point launched{};
    const Clock::time_point step_end = launched + prompt;
    // Read and moved only on the thread that prepares.
    std::size_t looks = 0;
    Clock::duration since_step_end{};
    LateHelper helper;
    HelperClient& link = client(
        helper.wrap(played_.stepped_launcher(
            nothing,
            [&](Clock::time_point at) {
              return platform::LaunchStatus{platform::LaunchState::started, at + prompt};
            },
            [&] { return launched; })),
        {}, [&] {
          since_step_end = looks < std::size(around_the_edge) ? expected + around_the_edge[looks]
                                                              : since_step_end + 10s;
          ++looks;
          if (since_step_end == row.helper_at) helper.connect();
          return step_end + since_step_end;
        });
    expect_linked_or_not_answering(link.prepare(), row.helper_at.has_value());
    EXPECT_EQ(link.linked(), row.helper_at.has_value());
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(since_step_end), row.last_look);
    end_helpers();
  }
}

// The waits a link is made with by default, on the window process's own sockets. A stray
// connection, accepted first, is sent its wrong line only once the test holds a second
// handle to the window process's end of it: that keeps the socket, with the token wait set
// on it, after the window process has closed its own handles. The helper that follows
// is linked with the reply wait on its socket.
TEST_F(HelperLinkTest, ByDefaultATokenLineIsAwaitedFiveSecondsAndEachReplyNinety) {
  std::atomic<int> stray_end{-1};
  HelperClient& link = client(launcher([&](std::uint16_t port, const std::string& token) {
    HelperEnd stray = HelperEnd::connect(port);
    int accepted = -1;
    while ((accepted = window_end(port)) < 0) std::this_thread::yield();
    stray_end = ::fcntl(accepted, F_DUPFD_CLOEXEC, 0);
    stray.send("not the token\n");
    HelperEnd helper = HelperEnd::connect(port);
    helper.send(token + "\n");
    (void)helper.next();  // until the link ends
  }));
  ASSERT_EQ(link.prepare().value(), true);
  {
    const platform::FileDescriptor stray(stray_end.load());
    ASSERT_GE(stray.get(), 0);
    EXPECT_EQ(receive_timeout(stray.get()), 5s) << "the token line's wait";
  }
  EXPECT_EQ(window_receive_timeout(played_.last_port.load()), 90s) << "each reply's wait";
}

// The shutdown's waits by default: the reply to "down" is awaited 30 s, read from the window
// process's socket as the helper gets "down"; then each leftover line 5 s, read from the
// socket at the drain's first look at the clock, and the drain ends 5 s after that look (each
// later look a second on; the helper keeps talking, so only the clock can end it). The whole
// shutdown is bounded by the two: about 35 s.
TEST_F(HelperLinkTest, ByDefaultAShutdownAwaitsDownThirtySecondsAndDrainsFive) {
  // Read and moved only on the test's thread.
  Clock::time_point at{};
  bool shutting_down = false;
  std::optional<Clock::time_point> drain_begun;
  std::chrono::milliseconds drain_wait{};
  std::chrono::milliseconds down_wait{};  // written by the helper, read once it has ended
  const auto helper = [&](std::uint16_t port, const std::string& token) {
    HelperEnd end = HelperEnd::connect(port);
    end.send(token + "\n");
    EXPECT_EQ(end.next(), R"({"cmd":"down"})");
    down_wait = window_receive_timeout(port);
    end.send("{\"ok\":true}\n");
    while (end.writer && end.writer->write_text("chatter\n")) {
    }
  };
  const SteadyNow now = [&] {
    if (!shutting_down) return at;
    if (!drain_begun) {
      drain_begun = at;
      drain_wait = window_receive_timeout(played_.last_port.load());
      return at;
    }
    return at += 1s;
  };
  HelperClient& link = client(played_.launcher(helper, false, [&] { return at; }), {}, now);
  ASSERT_EQ(link.prepare().value(), true);
  shutting_down = true;
  link.shutdown();
  end_helpers();
  ASSERT_TRUE(drain_begun.has_value()) << "no drain";
  const auto drained = std::chrono::duration_cast<std::chrono::milliseconds>(at - *drain_begun);
  EXPECT_EQ(down_wait, 30s) << "the wait for the reply to down";
  EXPECT_EQ(drain_wait, 5s) << "the drain's wait for each line";
  EXPECT_EQ(drained, 5s) << "the drain's time";
  EXPECT_EQ(down_wait + drained, 35s) << "the whole shutdown";
}

TEST_F(HelperLinkTest, FailedExchangesEmptyTheLinkAndTheNextPrepareStartsAnotherHelper) {
  const struct {
    const char* name;
    // What the helper does with the request; it closes once this returns.
    std::function<void(HelperEnd&)> answer;
    std::chrono::milliseconds reply_wait;
    std::string error_start;
  } rows[] = {
      {"helper closed", [](HelperEnd&) {}, HELPER_REPLY_TIMEOUT, "o ajudante da VPN encerrou"},
      {"not JSON",
       [](HelperEnd& end) {
         end.send("status: up\n");
         (void)end.next();
       },
       HELPER_REPLY_TIMEOUT, "[json.exception.parse_error"},
      {"cut JSON", [](HelperEnd& end) { end.send("{\"ok\":tr"); }, HELPER_REPLY_TIMEOUT,
       "[json.exception.parse_error"},
      {"no reply within the reply wait", [](HelperEnd& end) { (void)end.next(); }, 50ms,
       platform::os_error_text(EAGAIN)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    played_.launches = 0;
    HelperClient& link = client(launcher([&](std::uint16_t port, const std::string& token) {
                                  HelperEnd end = HelperEnd::connect(port);
                                  end.send(token + "\n");
                                  if (end.next()) row.answer(end);
                                }),
                                {.reply = row.reply_wait});
    ASSERT_EQ(link.prepare().value(), true);
    auto reply = link.request(status_request());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().rfind(row.error_start, 0), 0u) << reply.error();
    EXPECT_FALSE(link.linked());
    EXPECT_EQ(link.request(status_request()).error(), "VPN não preparada");
    ASSERT_EQ(link.prepare().value(), true);
    EXPECT_EQ(played_.launches.load(), 2);
    EXPECT_TRUE(link.linked());
    end_helpers();
  }
}

TEST_F(HelperLinkTest, RepliesAreAnyJsonValueWithBlanksAround) {
  HelperClient& link = client(serving(always("  [1, 2]  \r\n")));
  ASSERT_EQ(link.prepare().value(), true);
  auto reply = link.request(status_request());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, nlohmann::json::parse("[1,2]"));
}

TEST_F(HelperLinkTest, ShutdownSendsDownThenEndsTheLink) {
  std::vector<std::string> after_down;
  std::atomic<bool> saw_end{false};
  HelperClient& link = client(launcher([&](std::uint16_t port, const std::string& token) {
    HelperEnd end = HelperEnd::connect(port);
    end.send(token + "\n");
    while (auto request = end.next()) {
      after_down.push_back(*request);
      end.send("{\"ok\":true}\n");
    }
    saw_end = true;
  }));
  link.shutdown();  // nothing linked: nothing happens
  ASSERT_EQ(link.prepare().value(), true);
  link.shutdown();
  EXPECT_FALSE(link.linked());
  EXPECT_EQ(link.request(status_request()).error(), "VPN não preparada");
  end_helpers();
  EXPECT_TRUE(saw_end.load());
  EXPECT_EQ(after_down, std::vector<std::string>{R"({"cmd":"down"})"});
}

// A helper that holds the shutdown up is let go at each bound in turn: the wait for the
// reply to "down", the drain's receive time-out, and the drain's end on the clock (each
// look at the clock a quarter of the drain time later, once the shutdown has begun).
TEST_F(HelperLinkTest, AShutdownTheHelperHoldsUpEndsAtEachBound) {
  enum class Then { closes, stays_silent, keeps_talking };  // once "down" is in
  const struct {
    const char* name;
    bool answers_down;
    Then then;
    HelperWaits waits;
  } rows[] = {
      {"no reply to down", false, Then::closes, {.down_reply = 50ms}},
      {"silent after the reply", true, Then::stays_silent, {.drain = 50ms}},
      {"talking after the reply", true, Then::keeps_talking, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Read and moved only on the test's thread.
    Clock::time_point at{};
    bool shutting_down = false;
    std::atomic<bool> got_down{false};
    std::atomic<bool> saw_end{false};
    std::promise<void> let_go;
    HelperClient& link = client(
        played_.launcher(
            [&, held = let_go.get_future().share()](std::uint16_t port, const std::string& token) {
              HelperEnd end = HelperEnd::connect(port);
              end.send(token + "\n");
              got_down = end.next() == R"({"cmd":"down"})";
              if (row.answers_down) end.send("{\"ok\":true}\n");
              if (row.then == Then::keeps_talking) {
                while (end.writer && end.writer->write_text("chatter\n")) {
                }
                return;
              }
              saw_end = !end.next().has_value();
              if (row.then == Then::stays_silent) held.wait();
            },
            false, [&] { return at; }),
        row.waits, [&] { return shutting_down ? at += row.waits.drain / 4 : at; });
    ASSERT_EQ(link.prepare().value(), true);
    const Clock::time_point begun = at;
    shutting_down = true;
    link.shutdown();
    let_go.set_value();
    EXPECT_FALSE(link.linked());
    end_helpers();
    EXPECT_TRUE(got_down.load());
    if (row.then == Then::keeps_talking) {
      EXPECT_GE(at - begun, row.waits.drain) << "the drain ended before its time";
    } else {
      EXPECT_TRUE(saw_end.load()) << "sending was not shut down";
    }
  }
}

}  // namespace
}  // namespace nuvra::vpn_ipc
