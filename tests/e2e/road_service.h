// What the road tests share: the tools they need, the stand-in device API's certificate
// for this build's pinned test key, its call log, the program's window started inside a
// namespace, and screenshots kept as artefacts.
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "e2e/desktop_session.h"
#include "rig/netns.h"

namespace nuvra::e2e {

std::string read_file(const std::filesystem::path& path);
std::string trimmed(std::string text);

// Empty when a road test can run: the tools besides the stand-in's own (openssl, python3,
// and the launcher's D-Bus, keyring and iconv) are on PATH and this build pins the test
// service key. Else why it cannot.
std::string why_road_cannot_run(std::initializer_list<const char*> tools);

// Writes ca.pem (a CA made for this run) and api.pem (a leaf for the API's name on the
// pinned test key) into `dir`. True on success.
bool make_api_certificates(const std::filesystem::path& dir);

// The viewable window titled WINDOW_TITLE, once one appears within `limit`; 0 when none.
// Programs started through `ip netns exec` and a wrapper are not the launched pid.
::Window wait_for_titled_window(DesktopSession& session, std::chrono::milliseconds limit);

// The window as a binary PPM, kept beside the test binary as an artefact.
void save_screenshot(const x_rig::XServer& x, ::Window window, const std::filesystem::path& to);

// Kills what is left in a namespace of a test (the program, its helper, the session bus
// and keyring it started) by pid when it goes out of scope, also after a failed assertion;
// declared after the namespace, so it runs before the namespace goes.
struct NamespaceReaper {
  const rig::NetNamespace& ns;
  ~NamespaceReaper();
};

}  // namespace nuvra::e2e
