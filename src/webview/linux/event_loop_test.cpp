/*
 * Checks that tasks posted from another thread run on the thread that iterates the default main
 * context, and in the order they were posted.
 */
#include "webview/event_loop.h"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace nuvra::webview {
namespace {

// Runs the default main context until `done` or 5 s have passed.
void run_loop_until(const bool& done) {
  const gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
}

TEST(EventLoopTest, TasksFromOtherThreadsRunOnTheLoopThreadInOrder) {
  std::vector<int> order;
  bool done = false;
  const std::thread::id loop_thread = std::this_thread::get_id();
  bool all_on_loop = true;
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) {
      // Each task checks its own thread against the loop thread and sets done once all three have
      // run.
      post_to_event_loop([&, i] {
        all_on_loop = all_on_loop && std::this_thread::get_id() == loop_thread;
        order.push_back(i);
        done = order.size() == 3;
      });
    }
  });
  // Joined before the loop runs, so all three tasks are already queued when this thread starts
  // iterating the default context.
  poster.join();
  run_loop_until(done);
  EXPECT_THAT(order, ::testing::ElementsAre(0, 1, 2));
  EXPECT_TRUE(all_on_loop);
}

}  // namespace
}  // namespace nuvra::webview
