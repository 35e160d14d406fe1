/*
 * Starts a program with posix_spawn or posix_spawnp. File actions first point each standard stream
 * at the inherited descriptor, /dev/null or a given descriptor, and an attribute can put the child
 * in a new session. The setting objects are destroyed on every return path, and the first nonzero
 * code from any step becomes the error text.
 */
#include "platform/linux/process_spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

// The environment the child gets is this process's own, as it stands at the spawn.
extern char** environ;

namespace nuvra::platform::linux_os {
namespace {

// One of posix_spawn's setting objects, destroyed with the frame whatever step failed.
// Destroying cannot fail in a way the caller could act on, so its result is not kept.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() = default;
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  ~SpawnObject() {
    if (initialised_) Destroy(&object_);
  }
  int init() {
    const int failed = Init(&object_);
    // Destroy runs later only for an object whose init succeeded.
    initialised_ = failed == 0;
    return failed;
  }
  T* get() { return &object_; }

 private:
  T object_{};
  bool initialised_ = false;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                posix_spawn_file_actions_destroy>;
using Attributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

int add_stream(FileActions& actions, const ChildStream& stream, int target, int null_flags) {
  switch (stream.kind) {
    case ChildStream::Kind::inherited:
      return 0;
    case ChildStream::Kind::null_device:
      // /dev/null is opened read-only for input and write-only for output and error, as spawn
      // passes the flags.
      return posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", null_flags, 0);
    case ChildStream::Kind::descriptor:
      // dup2 leaves the target without close-on-exec, so a pipe end opened with O_CLOEXEC still
      // reaches the program.
      return posix_spawn_file_actions_adddup2(actions.get(), stream.descriptor, target);
  }
  // Reached only for a value outside the enum.
  return EINVAL;
}

int spawn(pid_t& pid, const std::vector<std::string>& argv, const SpawnSetup& setup) {
  FileActions actions;
  Attributes attributes;
  if (const int failed = actions.init(); failed != 0) return failed;
  if (const int failed = attributes.init(); failed != 0) return failed;
  if (const int failed = add_stream(actions, setup.input, STDIN_FILENO, O_RDONLY); failed != 0) {
    return failed;
  }
  if (const int failed = add_stream(actions, setup.output, STDOUT_FILENO, O_WRONLY); failed != 0) {
    return failed;
  }
  if (const int failed = add_stream(actions, setup.error, STDERR_FILENO, O_WRONLY); failed != 0) {
    return failed;
  }
  if (setup.new_session) {
    if (const int failed = posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID);
        failed != 0) {
      return failed;
    }
  }
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  // The argument list must end with a null pointer.
  pointers.push_back(nullptr);
  const auto start = setup.search_path ? posix_spawnp : posix_spawn;
  return start(&pid, pointers[0], actions.get(), attributes.get(), pointers.data(), environ);
}

}  // namespace

Result<pid_t> spawn_process(const std::vector<std::string>& argv, const SpawnSetup& setup) {
  // An empty argv or an empty program name is refused as ENOENT before any setting object is made.
  if (argv.empty() || argv[0].empty()) return Error{os_error_text(ENOENT)};
  pid_t pid = -1;
  if (const int failed = spawn(pid, argv, setup); failed != 0) return Error{os_error_text(failed)};
  return pid;
}

}  // namespace nuvra::platform::linux_os
