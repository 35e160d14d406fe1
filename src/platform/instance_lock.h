// The single-instance lock of one user's session and the process id published beside it.
// Windows: a named mutex and a named 4-byte mapping in the session namespace. Linux: a
// lock file under the user's private runtime folder held with flock, which the kernel
// releases when the owner dies, and a 4-byte file beside it. Two users never share one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace nuvra::platform {

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;

  // Whether this process holds the lock; once held it is kept until the process ends.
  virtual bool owned() const = 0;
  // Tries to take the lock for up to `timeout` (0: one try). A lock whose owner died
  // counts as free. True when this process now holds it.
  virtual bool acquire(std::chrono::milliseconds timeout) = 0;
  // Publishes `pid` as the owner's process id; failures are silent.
  virtual void publish_pid(std::uint32_t pid) = 0;
  // The process id last published; nullopt when none could be read.
  virtual std::optional<std::uint32_t> read_pid() = 0;
};

// Opens the lock `name` of the current user and tries once to take it. nullptr when no
// private place for it exists (the caller then runs unguarded).
std::unique_ptr<InstanceLock> open_instance_lock(std::string_view name);

std::uint32_t current_process_id();

}  // namespace nuvra::platform
