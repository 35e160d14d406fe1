/*
 * Drives hand_over against a scripted fake of the running instance and a fake clock, checking
 * which window action it takes, at what moment, and whether this process proceeds or exits.
 * FakeClock time moves only when FakeSystem::acquire waits, so every timestamp in a recorded
 * action is the sum of the waits hand_over asked for. Each FakeSystem script is a function of
 * elapsed time, so a test can say when the lock frees, which id is published and how the window
 * looks at each moment. Every case builds a fresh clock and system, so no time or actions carry
 * over between rows.
 */
#include "instance/hand_over.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace nuvra::instance {
namespace {

using std::chrono::milliseconds;
using Visibility = platform::WindowVisibility;

// A clock that stands still until advance is called; it starts at the steady_clock epoch, so
// elapsed() is the whole simulated time.
class FakeClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return now_; }
  void advance(milliseconds step) { now_ += step; }
  milliseconds elapsed() const {
    return std::chrono::duration_cast<milliseconds>(now_ - std::chrono::steady_clock::time_point());
  }

 private:
  std::chrono::steady_clock::time_point now_;
};

constexpr std::uint32_t OWN_PID = 4242;
constexpr std::uint32_t RUNNING_PID = 1000;

// A running instance as a script over time: when its lock comes free, which id it has
// published, and what its window looks like at each moment.
class FakeSystem final : public HandOverSystem {
 public:
  explicit FakeSystem(FakeClock& clock) : clock_(clock) {}

  // Moment the lock comes free; left unset, the lock stays held for the whole test.
  std::optional<milliseconds> lock_free_at;
  // Id the running instance has published at a given moment; by default it is the running
  // instance's id throughout.
  std::function<std::optional<std::uint32_t>(milliseconds)> published = [](milliseconds) {
    return RUNNING_PID;
  };
  // Visibility of the running instance's window at a given moment; nullopt means no matching
  // window exists, which is the default.
  std::function<std::optional<Visibility>(milliseconds)> window = [](milliseconds) {
    return std::nullopt;
  };
  // Each publish and window action as "name@elapsed-ms", in call order.
  std::vector<std::string> actions;

  // Simulates a timed wait on the lock: if it frees within the timeout, the clock jumps to exactly
  // that moment, otherwise it moves by the full timeout. Example: at 400 ms with a 250 ms timeout
  // and the lock free at 600 ms, 650 >= 600, so the clock moves 200 ms to 600 and true is
  // returned.
  bool acquire(milliseconds timeout) override {
    const milliseconds now = clock_.elapsed();
    if (lock_free_at && now + timeout >= *lock_free_at) {
      // A lock already free is taken without moving the clock, which is how publish@0 arises.
      if (*lock_free_at > now) clock_.advance(*lock_free_at - now);
      return true;
    }
    clock_.advance(timeout);
    return false;
  }
  void publish_own_pid() override { record("publish"); }
  std::optional<std::uint32_t> read_published_pid() override { return published(clock_.elapsed()); }
  std::uint32_t own_pid() override { return OWN_PID; }
  // Checks that only the running instance's id is searched for, and reports the scripted window
  // under id 77, the id every recorded action must name.
  std::optional<platform::TopLevelWindow> find_window(std::uint32_t pid) override {
    EXPECT_EQ(pid, RUNNING_PID);
    const auto visibility = window(clock_.elapsed());
    if (!visibility) return std::nullopt;
    platform::TopLevelWindow found;
    found.id = 77;
    found.pid = pid;
    found.title = "NUVRA";
    found.visibility = *visibility;
    return found;
  }
  void restore_and_raise(std::uint64_t id) override { record("restore+raise", id); }
  void show_and_raise(std::uint64_t id) override { record("show+raise", id); }
  void raise(std::uint64_t id) override { record("raise", id); }

 private:
  // Stamps the action with the fake time so tests can assert when it happened, and fails the test
  // if an action targets any window other than 77.
  void record(const std::string& what, std::uint64_t id = 77) {
    EXPECT_EQ(id, 77u);
    actions.push_back(what + "@" + std::to_string(clock_.elapsed().count()));
  }
  FakeClock& clock_;
};

TEST(HandOver, BringsAShownWindowForward) {
  struct Row {
    Visibility visibility;
    std::string action;
  };
  const Row rows[] = {
      {Visibility::visible, "raise@0"},
      {Visibility::minimized, "restore+raise@0"},
  };
  for (const Row& row : rows) {
    FakeClock clock;
    FakeSystem system(clock);
    // The window is already shown or minimised at the first look, so the action happens at 0 ms
    // with no wait.
    system.window = [&](milliseconds) { return row.visibility; };
    EXPECT_EQ(hand_over(system, clock), GuardOutcome::exit);
    EXPECT_EQ(system.actions, std::vector<std::string>{row.action});
  }
}

TEST(HandOver, AStartingInstanceThatShowsItsWindowInTimeIsOnlyRaised) {
  FakeClock clock;
  FakeSystem system(clock);
  // Hidden until 1 200 ms, visible afterwards; the expected raise@1250 shows the first look at or
  // after 1 200 ms comes at 1 250 ms, and as the window is visible by then it is only raised, not
  // forcibly shown.
  system.window = [](milliseconds now) {
    return now < milliseconds(1'200) ? Visibility::hidden : Visibility::visible;
  };
  EXPECT_EQ(hand_over(system, clock), GuardOutcome::exit);
  EXPECT_EQ(system.actions, std::vector<std::string>{"raise@1250"});
}

TEST(HandOver, AWindowStillHiddenAfterTheGraceIsShown) {
  FakeClock clock;
  FakeSystem system(clock);
  // Hidden forever: 2 000 ms after first seeing it at 0 ms, hand_over shows and raises it.
  system.window = [](milliseconds) { return Visibility::hidden; };
  EXPECT_EQ(hand_over(system, clock), GuardOutcome::exit);
  EXPECT_EQ(system.actions, std::vector<std::string>{"show+raise@2000"});
}

TEST(HandOver, TheGraceCountsFromTheFirstSightingEvenIfTheWindowDisappears) {
  FakeClock clock;
  FakeSystem system(clock);
  // Seen hidden at 500 ms, gone from 1 000 to 2 000 ms, hidden again from 2 000 ms; the show comes
  // at 2 500 ms, that is 500 plus the 2 000 ms grace, so the gap in sightings does not restart the
  // grace.
  system.window = [](milliseconds now) -> std::optional<Visibility> {
    if (now >= milliseconds(500) && now < milliseconds(1'000)) return Visibility::hidden;
    if (now >= milliseconds(2'000)) return Visibility::hidden;
    return std::nullopt;
  };
  EXPECT_EQ(hand_over(system, clock), GuardOutcome::exit);
  EXPECT_EQ(system.actions, std::vector<std::string>{"show+raise@2500"});
}

TEST(HandOver, GivesUpAfterTenSecondsWithoutAWindow) {
  struct Row {
    std::string name;
    std::function<std::optional<std::uint32_t>(milliseconds)> published;
  };
  const Row rows[] = {
      {"no window", [](milliseconds) { return RUNNING_PID; }},
      {"no published id", [](milliseconds) { return std::nullopt; }},
      {"id zero", [](milliseconds) { return 0u; }},
      {"own id", [](milliseconds) { return OWN_PID; }},
  };
  for (const Row& row : rows) {
    FakeClock clock;
    FakeSystem system(clock);
    system.published = row.published;
    // Any look for a window fails the row: with no id, id zero or this process's own id there is
    // nothing to search for.
    system.window = [&](milliseconds) -> std::optional<Visibility> {
      ADD_FAILURE() << row.name << ": no window should be looked for";
      return std::nullopt;
    };
    // Only this row publishes a usable id, so looking is allowed but never finds a window.
    if (row.name == "no window") system.window = [](milliseconds) { return std::nullopt; };
    EXPECT_EQ(hand_over(system, clock), GuardOutcome::exit) << row.name;
    EXPECT_TRUE(system.actions.empty()) << row.name;
    // The full 10 000 ms was spent waiting on the lock before giving up with exit.
    EXPECT_EQ(clock.elapsed(), milliseconds(10'000)) << row.name;
  }
}

TEST(HandOver, BecomesTheFirstInstanceWhenTheRunningOneEnds) {
  struct Row {
    milliseconds free_at;
    std::string publish;
  };
  // The lock frees at once, mid-wait and 1 ms before the 10 s limit; each time this process
  // publishes its id at that moment and proceeds.
  const Row rows[] = {
      {milliseconds(0), "publish@0"},
      {milliseconds(1'100), "publish@1100"},
      {milliseconds(9'999), "publish@9999"},
  };
  for (const Row& row : rows) {
    FakeClock clock;
    FakeSystem system(clock);
    system.lock_free_at = row.free_at;
    EXPECT_EQ(hand_over(system, clock), GuardOutcome::proceed);
    EXPECT_EQ(system.actions, std::vector<std::string>{row.publish});
  }
}

TEST(HandOver, AHiddenWindowNeverShownBeforeTheLockComesFree) {
  FakeClock clock;
  FakeSystem system(clock);
  system.lock_free_at = milliseconds(600);
  // A hidden window seen from 0 ms would be shown at 2 000 ms, but the lock frees at 600 ms first,
  // so this process takes over and never touches the window.
  system.window = [](milliseconds) { return Visibility::hidden; };
  EXPECT_EQ(hand_over(system, clock), GuardOutcome::proceed);
  EXPECT_EQ(system.actions, std::vector<std::string>{"publish@600"});
}

}  // namespace
}  // namespace nuvra::instance
