/*
 * Checks ReplayWindow with table cases, each run on a fresh window, and with a long run of swapped
 * counter pairs.
 */
#include "wg/replay_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "wg/constants.h"

namespace nuvra::wg {
namespace {

struct Step {
  std::uint64_t counter;
  bool accepted;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(ReplayWindowTest, AcceptsEachCounterOnceInsideTheWindow) {
  constexpr std::uint64_t W = ReplayWindow::WINDOW;
  // With W = 31 * 64 = 1984: after W + 10, counter 10 is exactly W behind and is accepted, while 9
  // is W + 1 behind and refused. Counters 64 and 64 + 64 * BLOCKS land in the same ring slot, and
  // the jump between them clears the ring, so the counter just below the second one is still
  // accepted.
  const std::vector<Case> cases = {
      {"first counter zero", {{0, true}, {0, false}}},
      {"in order", {{0, true}, {1, true}, {2, true}, {1, false}}},
      {"reordered inside window", {{5, true}, {3, true}, {4, true}, {3, false}, {5, false}}},
      {"oldest still inside", {{W + 10, true}, {10, true}, {10, false}}},
      {"just outside", {{W + 10, true}, {9, false}}},
      {"far jump clears ring", {{1, true}, {1'000'000, true}, {1, false}, {999'999, true}}},
      {"bits of a reused block are fresh",
       {{64, true},
        {64 + 64 * ReplayWindow::BLOCKS, true},
        {64 + 64 * ReplayWindow::BLOCKS - 1, true}}},
      {"limit refused", {{REJECT_AFTER_MESSAGES, false}, {REJECT_AFTER_MESSAGES - 1, true}}},
  };
  for (const Case& c : cases) {
    ReplayWindow window;
    for (const Step& step : c.steps) {
      EXPECT_EQ(window.accept(step.counter), step.accepted)
          << c.name << " counter " << step.counter;
    }
  }
}

TEST(ReplayWindowTest, EveryCounterOfALongReorderedRunOnce) {
  ReplayWindow window;
  // Pairs swapped: 1,0,3,2,... each accepted once, replays refused.
  for (std::uint64_t i = 0; i < 10'000; i += 2) {
    // i + 1 arrives first, so i is one behind newest_ and falls inside the window.
    EXPECT_TRUE(window.accept(i + 1));
    EXPECT_TRUE(window.accept(i));
    EXPECT_FALSE(window.accept(i));
  }
}

}  // namespace
}  // namespace nuvra::wg
