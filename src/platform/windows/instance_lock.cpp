// The single-instance lock on Windows: a named mutex in the session's Local\ namespace,
// owned by the thread that won it, and a page-file mapping of exactly 4 bytes beside it
// holding the owner's process id (little-endian). A mutex whose owner died is abandoned,
// and waiting on it then succeeds.
#include "platform/instance_lock.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "platform/windows/wide_text.h"

namespace nuvra::platform {
namespace {

constexpr DWORD PID_BYTES = 4;

class MutexInstanceLock final : public InstanceLock {
 public:
  MutexInstanceLock(HANDLE mutex, bool owned, std::wstring pid_mapping_name)
      : mutex_(mutex), owned_(owned), pid_mapping_name_(std::move(pid_mapping_name)) {}
  // Only at process end in the program: the lock is held for the life of the process.
  ~MutexInstanceLock() override {
    if (pid_view_ != nullptr) UnmapViewOfFile(pid_view_);
    if (pid_mapping_ != nullptr) CloseHandle(pid_mapping_);
    CloseHandle(mutex_);
  }
  MutexInstanceLock(const MutexInstanceLock&) = delete;
  MutexInstanceLock& operator=(const MutexInstanceLock&) = delete;

  bool owned() const override { return owned_; }

  bool acquire(std::chrono::milliseconds timeout) override {
    if (owned_) return true;
    const DWORD result = WaitForSingleObject(mutex_, static_cast<DWORD>(timeout.count()));
    owned_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    return owned_;
  }

  void publish_pid(std::uint32_t pid) override {
    if (pid_view_ == nullptr) {
      HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                          PID_BYTES, pid_mapping_name_.c_str());
      if (mapping == nullptr) return;
      void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, PID_BYTES);
      if (view == nullptr) {
        CloseHandle(mapping);
        return;
      }
      pid_mapping_ = mapping;
      pid_view_ = view;
    }
    const unsigned char bytes[PID_BYTES] = {
        static_cast<unsigned char>(pid), static_cast<unsigned char>(pid >> 8),
        static_cast<unsigned char>(pid >> 16), static_cast<unsigned char>(pid >> 24)};
    std::memcpy(pid_view_, bytes, PID_BYTES);
  }

  std::optional<std::uint32_t> read_pid() override {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, pid_mapping_name_.c_str());
    if (mapping == nullptr) return std::nullopt;
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, PID_BYTES);
    if (view == nullptr) {
      CloseHandle(mapping);
      return std::nullopt;
    }
    unsigned char bytes[PID_BYTES];
    std::memcpy(bytes, view, PID_BYTES);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
  }

 private:
  const HANDLE mutex_;
  bool owned_;
  const std::wstring pid_mapping_name_;
  HANDLE pid_mapping_ = nullptr;
  void* pid_view_ = nullptr;
};

}  // namespace

std::unique_ptr<InstanceLock> open_instance_lock(std::string_view name) {
  const std::wstring mutex_name = L"Local\\" + windows::to_wide(name);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, mutex_name.c_str());
  if (mutex == nullptr) return nullptr;
  // With ERROR_ALREADY_EXISTS the request for ownership had no effect.
  const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  return std::make_unique<MutexInstanceLock>(mutex, created, mutex_name + L".pid");
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

}  // namespace nuvra::platform
