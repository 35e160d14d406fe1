/*
 * Pins the form of os_error_text on two errno values, with their Linux numbers and messages.
 */
#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace nuvra::platform {
namespace {

TEST(OsErrorText, SystemMessageThenCode) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(ECONNREFUSED), "Connection refused (os error 111)");
}

}  // namespace
}  // namespace nuvra::platform
