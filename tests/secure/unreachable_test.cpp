// Without a reachable Secret Service every operation fails as "not accessible", and the
// page commands answer with that class of text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "main/secure_store.h"
#include "platform/credential_store.h"

namespace nuvra::main {
namespace {

TEST(SecretServiceUnreachable, EveryOperationIsNotAccessible) {
  // A session bus address that leads nowhere; set before the first bus use of the process.
  ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nuvra-test-bus", 1), 0);
  auto store = platform::make_system_credential_store();

  const std::string prefix = "armazenamento seguro inacessível: ";
  const auto read = store->read("nuvra.device.token.one.nuvratv.desktop");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().rfind(prefix, 0), 0u);

  EXPECT_EQ(secure_get(*store, "nuvra.device.token").error().rfind(prefix, 0), 0u);
  EXPECT_EQ(secure_set(*store, "nuvra.device.token", "v").error().rfind(prefix, 0), 0u);
  EXPECT_EQ(secure_del(*store, "nuvra.device.token").error().rfind(prefix, 0), 0u);
}

}  // namespace
}  // namespace nuvra::main
