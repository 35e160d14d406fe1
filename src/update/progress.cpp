/*
 * Turns one progress event into a JSON message and hands it to the sink. ordered_json keeps keys
 * in insertion order, so "stage" always comes first, and "total" is null when no Content-Length
 * was known.
 */
#include "update/progress.h"

namespace nuvra::update {

void serialize_update_progress(const UpdateProgress& progress, const ProgressSink& sink) {
  nlohmann::ordered_json message;
  switch (progress.stage) {
    case UpdateProgress::Stage::download:
      message["stage"] = "download";
      message["downloaded"] = progress.downloaded;
      message["total"] = progress.total ? nlohmann::ordered_json(*progress.total) : nullptr;
      break;
    case UpdateProgress::Stage::verify:
      message["stage"] = "verify";
      break;
    case UpdateProgress::Stage::install:
      message["stage"] = "install";
      break;
  }
  sink(std::move(message));
}

}  // namespace nuvra::update
