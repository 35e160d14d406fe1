// The private Secret Service that tests/secure/with_keyring.sh starts around a test
// program: a D-Bus session with an unlocked gnome-keyring-daemon.
#pragma once

#include <cstdlib>

#include "rig/ci.h"

// First statement of a GoogleTest body that needs the keyring: skips on a machine without
// dbus-run-session or gnome-keyring-daemon (fails under CI=true), and fails when the
// program was not started through with_keyring.sh.
#define NUVRA_RIG_REQUIRE_KEYRING()                                                          \
  do {                                                                                       \
    if (std::getenv("NUVRA_NO_KEYRING") != nullptr) {                                        \
      NUVRA_RIG_SKIP_OR_FAIL("no dbus-run-session or gnome-keyring-daemon on this machine"); \
    }                                                                                        \
    if (std::getenv("NUVRA_KEYRING_SESSION") == nullptr) {                                   \
      FAIL() << "run through with_keyring.sh (ctest does)";                                  \
    }                                                                                        \
  } while (false)
