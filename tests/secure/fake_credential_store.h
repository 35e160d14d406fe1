// An in-memory credential store for unit tests, with failures that can be injected.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/credential_store.h"

namespace nuvra::testing {

// Keeps records by target in a map behind one mutex. Each of the three store operations counts
// toward calls() and, while a failure is set, returns that failure before it touches the map.
class FakeCredentialStore final : public platform::CredentialStore {
 public:
  // The user and comment are copied from the written record; put_blob leaves them empty.
  struct Stored {
    std::string user;
    std::string comment;
    std::vector<std::uint8_t> blob;
  };

  Result<std::optional<platform::SecretBytes>> read(std::string_view target) override {
    std::lock_guard lock(mutex_);
    ++calls_;
    // Failing calls have already been counted, and an existing record is still refused.
    if (failure_) return *failure_;
    const auto found = records_.find(std::string(target));
    // An absent target reads as success with no value, not as an error.
    if (found == records_.end()) return std::nullopt;
    return platform::SecretBytes(found->second.blob);
  }

  Status write(const platform::CredentialRecord& record) override {
    std::lock_guard lock(mutex_);
    ++calls_;
    if (failure_) return *failure_;
    // A second write to the same target replaces the whole record.
    records_[std::string(record.target)] =
        Stored{std::string(record.user), std::string(record.comment),
               std::vector<std::uint8_t>(record.blob.begin(), record.blob.end())};
    return Ok{};
  }

  Result<bool> remove(std::string_view target) override {
    std::lock_guard lock(mutex_);
    ++calls_;
    if (failure_) return *failure_;
    // Removing an absent target succeeds with false.
    return records_.erase(std::string(target)) > 0;
  }

  // Every later call fails with `failure` (platform::credential_unreachable or
  // credential_failure), until cleared with nullopt.
  void fail_with(std::optional<Error> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }
  // Seeds a record directly: the call is not counted and an injected failure does not apply.
  void put_blob(const std::string& target, std::vector<std::uint8_t> blob) {
    std::lock_guard lock(mutex_);
    records_[target] = Stored{"", "", std::move(blob)};
  }
  std::optional<Stored> stored(const std::string& target) const {
    std::lock_guard lock(mutex_);
    const auto found = records_.find(target);
    if (found == records_.end()) return std::nullopt;
    // Returns a copy, so later writes do not change what the caller holds.
    return found->second;
  }
  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Stored> records_;  // guarded by mutex_
  std::optional<Error> failure_;           // guarded by mutex_
  int calls_ = 0;                          // guarded by mutex_
};

}  // namespace nuvra::testing
