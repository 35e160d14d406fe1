// The updater component of the web-view application: it takes the updater's settings and
// the application's identity from the context when the event loop starts, and runs the
// body of the host command update_install.
#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "update/install_update.h"
#include "update/progress.h"
#include "webview/application.h"
#include "webview/context.h"

namespace nuvra::update {

struct UpdateEnvironment {
  // Host of the download site; the origin rule's prefix is made from it.
  std::string site_host;
  // How each run fetches and starts the installer; the before-exit hook is the only action
  // before the installer starts.
  UpdateIo io;
  // Ends the process once the installer runs.
  std::function<void(int status)> exit_process;
};

// The updater made from the application's configuration. Fails with the updater's own
// text when no endpoint is configured, the endpoint is not https, or the install mode is
// not one the updater knows.
Result<Updater> make_updater(const webview::UpdaterSettings& settings,
                             const webview::Identity& identity,
                             const UpdateEnvironment& environment);

class UpdaterComponent final : public webview::Component {
 public:
  explicit UpdaterComponent(UpdateEnvironment environment) : environment_(std::move(environment)) {}

  void start(webview::AppHandle& app, const webview::ApplicationContext& context) override;

  // The arguments the program was started with (without the program itself), handed on
  // to the program the installer starts again. Set before the application runs.
  void set_start_arguments(std::vector<std::string> arguments);

  // The body of update_install, on a blocking worker. Once the installer has started the
  // process ends with status 0 and this never returns; otherwise the error is a code word
  // or "falha: " and the reason the updater could not be made.
  Result<nlohmann::ordered_json> update_install_blocking(const ProgressSink& progress);

 private:
  struct Configuration {
    webview::UpdaterSettings settings;
    webview::Identity identity;
  };

  const UpdateEnvironment environment_;
  std::mutex mutex_;
  // Guarded by mutex_: written by start() and set_start_arguments(), read by
  // update_install_blocking().
  std::optional<Configuration> configuration_;
  std::vector<std::string> start_arguments_;
};

}  // namespace nuvra::update
