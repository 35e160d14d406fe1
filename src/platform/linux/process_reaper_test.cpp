#include "platform/linux/process_reaper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/linux/process_spawn.h"
#include "platform/linux/tool_runner_process.h"
#include "platform/os_error.h"

namespace nuvra::platform::linux_os {
namespace {

// The reaper's thread is detached; it tells the test when its body has ended, so the
// record is there once joined.
struct JoinedReaper {
  std::shared_ptr<std::promise<void>> ended = std::make_shared<std::promise<void>>();
  std::future<void> done = ended->get_future();

  ReaperCalls calls(WaitCall wait = ::waitpid) {
    return {std::move(wait), [ended = ended](std::function<void()> body) {
              return std::thread([ended, body = std::move(body)] {
                body();
                ended->set_value();
              });
            }};
  }
  void join() {
    if (done.valid()) done.wait();
  }
  ~JoinedReaper() { join(); }
};

Result<pid_t> shell(const std::string& script) { return spawn_process({"/bin/sh", "-c", script}); }

TEST(SpawnReaped, RecordsHowTheChildEndedOrThatTheWaitFailed) {
  int interruptions = 0;
  const struct {
    const char* name;
    std::string script;
    WaitCall wait;
    Result<int> exit;
  } rows[] = {
      {"exit code", "exit 3", ::waitpid, 3},
      {"signal", "kill -TERM $$", ::waitpid, 128 + SIGTERM},
      {"wait interrupted, then done", "exit 4",
       [&interruptions](pid_t pid, int* status, int options) -> pid_t {
         if (interruptions++ == 0) {
           errno = EINTR;
           return -1;
         }
         return ::waitpid(pid, status, options);
       },
       4},
      // The child is reaped all the same, so the test leaves no zombie.
      {"wait failed", "exit 0",
       [](pid_t pid, int* status, int options) -> pid_t {
         ::waitpid(pid, status, options);
         errno = ECHILD;
         return -1;
       },
       Error{os_error_text(ECHILD)}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    JoinedReaper reaper;
    auto child = spawn_reaped([&] { return shell(row.script); }, reaper.calls(row.wait));
    ASSERT_TRUE(child) << child.error();
    reaper.join();
    const auto end = (*child)->end();
    ASSERT_TRUE(end);
    ASSERT_EQ(end->exit.ok(), row.exit.ok());
    if (row.exit) {
      EXPECT_EQ(*end->exit, *row.exit);
    } else {
      EXPECT_EQ(end->exit.error(), row.exit.error());
    }
  }
}

TEST(SpawnReaped, ARefusedThreadStartsNoChild) {
  int spawned = 0;
  const ReaperCalls refusing{::waitpid, [](std::function<void()>) -> std::thread {
                               throw std::system_error(EAGAIN, std::generic_category());
                             }};
  auto child = spawn_reaped(
      [&spawned]() -> Result<pid_t> {
        ++spawned;
        return shell("exit 0");
      },
      refusing);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), os_error_text(EAGAIN));
  EXPECT_EQ(spawned, 0);
}

TEST(SpawnReaped, AChildThatCannotStartEndsItsReaper) {
  JoinedReaper reaper;
  auto child =
      spawn_reaped([]() -> Result<pid_t> { return Error{"no such program"}; }, reaper.calls());
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), "no such program");
  reaper.join();  // returns only once the reaper has given up waiting for a child
}

// With SIGCHLD ignored the system reaps children itself, and a wait for one fails once it
// has ended: how it ended is unknown, which is not a clean exit.
TEST(WaitForExit, FailsWhenTheSystemReapedTheChild) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &before), 0);
  auto pid = shell("exit 0");
  const Result<int> waited = pid ? wait_for_exit(*pid) : Result<int>(Error{pid.error()});
  const auto ran = run_process({"/bin/sh", "-c", "exit 0"}, false);
  sigaction(SIGCHLD, &before, nullptr);

  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), os_error_text(ECHILD));
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), os_error_text(ECHILD));
}

}  // namespace
}  // namespace nuvra::platform::linux_os
