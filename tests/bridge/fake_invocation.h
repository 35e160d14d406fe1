// A recorded page call for handler tests: remembers every answer and channel message and
// lets a test wait, bounded, for the answer that a worker thread gives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "webview/command.h"

namespace nuvra::testing {

class FakeInvocation final : public webview::Invocation {
 public:
  struct Answer {
    bool ok = false;
    nlohmann::json value;  // resolved value, or the rejection text as a string
    std::string text;      // a resolved value as the host wrote it, keys in its order
  };

  FakeInvocation(std::string command, nlohmann::json args)
      : command_(std::move(command)), args_(std::move(args)) {}

  const std::string& command() const override { return command_; }
  const nlohmann::json& args() const override { return args_; }

  void resolve(nlohmann::ordered_json value) override {
    record(Answer{true, nlohmann::json(value), value.dump()});
  }
  void reject(std::string text) override { record(Answer{false, std::move(text)}); }
  void send_channel(std::uint64_t channel_id, nlohmann::ordered_json message) override {
    std::lock_guard lock(mutex_);
    channel_.emplace_back(channel_id, nlohmann::json(message));
  }

  // The first answer, waiting up to `limit` for it.
  std::optional<Answer> wait_answer(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    answered_.wait_for(lock, limit, [this] { return !answers_.empty(); });
    if (answers_.empty()) return std::nullopt;
    return answers_.front();
  }
  std::size_t answer_count() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }
  std::vector<std::pair<std::uint64_t, nlohmann::json>> channel_messages() const {
    std::lock_guard lock(mutex_);
    return channel_;
  }

 private:
  void record(Answer answer) {
    {
      std::lock_guard lock(mutex_);
      answers_.push_back(std::move(answer));
    }
    answered_.notify_all();
  }

  const std::string command_;
  const nlohmann::json args_;
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::vector<Answer> answers_;                                    // guarded by mutex_
  std::vector<std::pair<std::uint64_t, nlohmann::json>> channel_;  // guarded by mutex_
};

}  // namespace nuvra::testing
