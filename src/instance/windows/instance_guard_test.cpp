// Two real processes and the Windows guard between them: the named mutex, the process-id
// mapping and the window search (testing/instance_probe.cpp plays the window process).
#include "instance/instance_guard.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace nuvra::instance {
namespace {

class Probe {
 public:
  Probe(const std::string& mode, const std::string& ready_event) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program(path, length);
    program = program.substr(0, program.find_last_of('\\') + 1) + "nuvra_instance_probe.exe";
    std::string command = "\"" + program + "\" " + mode + " " + ready_event;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &process_);
  }
  ~Probe() {
    if (!started_) return;
    TerminateProcess(process_.hProcess, 99);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  bool started() const { return started_; }
  // The exit code, or -1 when it is still running after `timeout_ms`.
  int wait(DWORD timeout_ms) {
    if (WaitForSingleObject(process_.hProcess, timeout_ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
  }
  void kill() {
    TerminateProcess(process_.hProcess, 99);
    WaitForSingleObject(process_.hProcess, INFINITE);
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_{};
};

class ReadyEvent {
 public:
  ReadyEvent()
      : name_("nuvra-probe-ready-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(counter_++)),
        event_(CreateEventA(nullptr, TRUE, FALSE, name_.c_str())) {}
  ~ReadyEvent() { CloseHandle(event_); }
  ReadyEvent(const ReadyEvent&) = delete;
  ReadyEvent& operator=(const ReadyEvent&) = delete;
  const std::string& name() const { return name_; }
  bool wait(DWORD timeout_ms) { return WaitForSingleObject(event_, timeout_ms) == WAIT_OBJECT_0; }

 private:
  static inline int counter_ = 0;
  std::string name_;
  HANDLE event_;
};

// A first instance in `mode`, started and waited for until it holds the lock.
struct FirstInstance {
  explicit FirstInstance(const std::string& mode) : probe(mode, ready.name()) {}
  bool holds_the_lock() { return probe.started() && ready.wait(30'000); }
  ReadyEvent ready;
  Probe probe;
};

TEST(SingleInstance, LaterStartRestoresTheMinimisedWindowAndEnds) {
  FirstInstance first("hold");
  ASSERT_TRUE(first.holds_the_lock());

  Probe later("start", "-");
  ASSERT_TRUE(later.started());
  // Well inside the 10 s a later start waits for a window that never answers.
  EXPECT_EQ(later.wait(8'000), 0);
  EXPECT_EQ(first.probe.wait(8'000), 20) << "the first instance's window was not restored";
}

TEST(SingleInstance, KilledFirstInstanceIsTakenOver) {
  FirstInstance first("hold-bare");
  ASSERT_TRUE(first.holds_the_lock());

  Probe later("start", "-");
  ASSERT_TRUE(later.started());
  EXPECT_EQ(later.wait(600), -1) << "the later start did not wait for the running instance";
  first.probe.kill();
  EXPECT_EQ(later.wait(8'000), 10) << "the abandoned mutex was not taken over";
}

}  // namespace
}  // namespace nuvra::instance
