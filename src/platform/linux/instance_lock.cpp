/*
 * Keeps one process per user by an exclusive flock on a named file in a private runtime folder,
 * with a side .pid file where the holder publishes its process id for others to read.
 * open_instance_lock picks the folder, opens the lock file and makes one non-blocking attempt;
 * later attempts go through acquire. The lock lasts until the object is destroyed or the process
 * dies.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

namespace nuvra::platform {
namespace {

constexpr std::chrono::milliseconds POLL_STEP{10};

// A folder only this user can enter: a real directory (no link), owned by us, closed to
// group and others.
bool is_private_folder(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return false;
  // Mode 0750 fails because group bits are set, while 0700 passes. Because of lstat, a symbolic
  // link fails S_ISDIR even when it points at a directory.
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR, else /run/user/<uid>, else a folder of our own under /tmp.
std::optional<std::string> private_runtime_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/' && is_private_folder(runtime)) {
    return std::string(runtime);
  }
  const std::string uid = std::to_string(geteuid());
  if (const std::string run_user = "/run/user/" + uid; is_private_folder(run_user)) {
    return run_user;
  }
  const std::string fallback = "/tmp/nuvra-" + uid;
  // An existing /tmp/nuvra-<uid> is used only if the check below finds it private, so one owned by
  // another user is refused.
  if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!is_private_folder(fallback)) return std::nullopt;
  return fallback;
}

class FileInstanceLock final : public InstanceLock {
 public:
  FileInstanceLock(int fd, std::string pid_path) : fd_(fd), pid_path_(std::move(pid_path)) {}
  // Closing the descriptor drops the flock; the .pid file is left in place.
  ~FileInstanceLock() override { close(fd_); }
  FileInstanceLock(const FileInstanceLock&) = delete;
  FileInstanceLock& operator=(const FileInstanceLock&) = delete;

  bool owned() const override { return owned_; }

  bool acquire(std::chrono::milliseconds timeout) override {
    if (owned_) return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return owned_ = true;
      // Any other flock error ends the wait at once without the lock.
      if (errno != EWOULDBLOCK && errno != EINTR) return false;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      // Sleeps no longer than the time left. With a 25 ms timeout, tries come near 0, 10, 20 and
      // 25 ms; a zero timeout makes exactly one try.
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(POLL_STEP, deadline - now));
    }
  }

  void publish_pid(std::uint32_t pid) override {
    // A reader that comes between the truncation and the write sees no id and waits.
    const int fd =
        open(pid_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    // Written little-endian whatever the host order, so 0x01020304 becomes the bytes 04 03 02 01.
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(pid), static_cast<unsigned char>(pid >> 8),
        static_cast<unsigned char>(pid >> 16), static_cast<unsigned char>(pid >> 24)};
    const ssize_t written = pwrite(fd, bytes, sizeof bytes, 0);
    static_cast<void>(written);
    close(fd);
  }

  std::optional<std::uint32_t> read_pid() override {
    const int fd = open(pid_path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    unsigned char bytes[4] = {};
    const ssize_t got = pread(fd, bytes, sizeof bytes, 0);
    close(fd);
    // A missing, empty or short file, such as one caught between truncation and write, gives no
    // id.
    if (got != static_cast<ssize_t>(sizeof bytes)) return std::nullopt;
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
  }

 private:
  const int fd_;
  const std::string pid_path_;
  bool owned_ = false;
};

}  // namespace

std::unique_ptr<InstanceLock> open_instance_lock(std::string_view name) {
  const auto folder = private_runtime_folder();
  if (!folder) return nullptr;
  const std::string lock_path = *folder + "/" + std::string(name);
  // Close-on-exec: a child (the VPN helper) must not keep the lock alive.
  const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  auto lock = std::make_unique<FileInstanceLock>(fd, lock_path + ".pid");
  // A failed first try is not an error here; the caller checks owned() and can wait with acquire.
  lock->acquire(std::chrono::milliseconds(0));
  return lock;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(getpid()); }

}  // namespace nuvra::platform
