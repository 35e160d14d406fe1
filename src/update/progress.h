// The progress events of an update run, sent on the page's progress channel: zero or
// more "download", then at most one "verify", then at most one "install".
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace nuvra::update {

struct UpdateProgress {
  enum class Stage { download, verify, install };
  Stage stage = Stage::download;
  // download only: bytes received so far, and the Content-Length when the server gave one.
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
};

// Delivers one message to the page; messages arrive in the order they were sent, and one
// the page can no longer receive is dropped without a failure.
using ProgressSink = std::function<void(nlohmann::ordered_json message)>;

// Sends {"stage":"download","downloaded":N,"total":T|null}, {"stage":"verify"} or
// {"stage":"install"}, keys in that order.
void serialize_update_progress(const UpdateProgress& progress, const ProgressSink& sink);

}  // namespace nuvra::update
