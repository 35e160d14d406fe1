// A window process in miniature: runs the single-instance guard and, as the first
// instance, shows a main window titled like the product's, then reports what happened
// to it. Started by instance_guard_test.cpp:
//   probe start                 exit 10 when it became the first instance, 0 when it ended
//   probe hold <ready-event>    first instance with a minimised window; exit 20 once a later
//                               start restored it, 21 after 20 s without
//   probe hold-bare <ready-event>  first instance without a window; waits to be killed
#include <windows.h>

#include <string>

#include "instance/instance_guard.h"

namespace {

constexpr int ENDED = 0;
constexpr int BECAME_FIRST = 10;
constexpr int NOT_FIRST = 1;
constexpr int RESTORED = 20;
constexpr int NEVER_RESTORED = 21;

void signal_ready(const char* event_name) {
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, event_name);
  if (ready != nullptr) {
    SetEvent(ready);
    CloseHandle(ready);
  }
}

int hold_window(const char* event_name) {
  HWND window = CreateWindowExW(0, L"STATIC", L"NUVRA", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return NOT_FIRST;
  ShowWindow(window, SW_SHOWMINIMIZED);
  signal_ready(event_name);
  const ULONGLONG deadline = GetTickCount64() + 20'000;
  while (GetTickCount64() < deadline) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    if (!IsIconic(window)) return RESTORED;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return NEVER_RESTORED;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  const bool first =
      nuvra::instance::ensure_single_instance() == nuvra::instance::GuardOutcome::proceed;
  if (mode == "start") return first ? BECAME_FIRST : ENDED;
  if (!first || argc < 3) return NOT_FIRST;
  if (mode == "hold") return hold_window(argv[2]);
  signal_ready(argv[2]);
  Sleep(INFINITE);
  return NOT_FIRST;
}
