/*
 * Checks that run_on_sized_thread runs its work on another thread with the requested name and at
 * least the requested stack, and that an unusable stack size fails with the system's text without
 * running the work.
 */
#include "main/sized_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>

#include "main/window_process.h"

namespace nuvra::main {
namespace {

TEST(SizedThreadTest, RunsTheWorkOnANamedThreadWithTheStack) {
  std::size_t stack = 0;
  char name[16] = {};
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  Status ran = run_on_sized_thread("app-context", CONTEXT_THREAD_STACK_BYTES, [&] {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), name, sizeof name);
    other_thread = !pthread_equal(caller, pthread_self());
  });
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_TRUE(other_thread);
  // At least rather than equal, since the system may round the stack size up.
  EXPECT_GE(stack, CONTEXT_THREAD_STACK_BYTES);
  EXPECT_STREQ(name, "app-context");
}

TEST(SizedThreadTest, AnImpossibleStackIsTheSystemsError) {
  bool ran = false;
  // A one-byte stack is below the system minimum, so setting it fails with EINVAL before any
  // thread starts.
  Status result = run_on_sized_thread("tiny", 1, [&] { ran = true; });
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(ran);
  EXPECT_EQ(result.error(), std::string(std::strerror(EINVAL)) + " (os error 22)");
}

}  // namespace
}  // namespace nuvra::main
