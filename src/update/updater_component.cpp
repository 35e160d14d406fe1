/*
 * Builds an Updater from the configured settings and the application's identity, and runs one
 * install. start() stores the configuration and set_start_arguments() stores the arguments to pass
 * on. update_install_blocking() takes copies of both under the mutex, makes the updater, gathers
 * the temporary folder and SYSTEMROOT, installs, and then ends the process.
 */
#include "update/updater_component.h"

#include <cstdlib>
#include <filesystem>

#include "update/origin.h"
#include "url/url.h"

namespace nuvra::update {
namespace {

// An unset variable gives nothing, rather than an empty string.
std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

Result<Updater> make_updater(const webview::UpdaterSettings& settings,
                             const webview::Identity& identity,
                             const UpdateEnvironment& environment) {
  // An empty endpoint is refused before parsing, so it gets its own message.
  if (settings.endpoint.empty()) return Error{"nenhum endereço de atualização configurado"};
  // The endpoint's placeholders are filled with the running version before parsing; a parse
  // failure and a scheme other than https give the same error.
  const auto endpoint = url::parse_url(fill_endpoint(settings.endpoint, identity.version.text()));
  if (!endpoint || endpoint->scheme != "https") {
    return Error{"o endereço de atualização precisa usar https"};
  }
  const auto install_mode = parse_install_mode(settings.windows_install_mode);
  if (!install_mode) {
    return Error{"modo de instalação desconhecido: \"" + settings.windows_install_mode + "\""};
  }
  Updater updater;
  // The parser's normalised form is stored, not the configured text.
  updater.endpoint = endpoint->href();
  updater.public_key = settings.public_key;
  updater.product_name = identity.product_name;
  updater.current_version = identity.version;
  updater.url_prefix = update_url_prefix(environment.site_host);
  updater.require_signed_version = settings.require_signed_version;
  updater.install_mode = *install_mode;
  return updater;
}

void UpdaterComponent::start(webview::AppHandle&, const webview::ApplicationContext& context) {
  const std::lock_guard lock(mutex_);
  configuration_ = Configuration{context.updater, context.identity};
}

void UpdaterComponent::set_start_arguments(std::vector<std::string> arguments) {
  const std::lock_guard lock(mutex_);
  start_arguments_ = std::move(arguments);
}

Result<nlohmann::ordered_json> UpdaterComponent::update_install_blocking(
    const ProgressSink& progress) {
  InstallSteps steps;
  std::optional<Configuration> configuration;
  {
    // Copies are taken under the lock, so the long install runs without holding it and a later
    // start() cannot change a run in progress.
    const std::lock_guard lock(mutex_);
    configuration = configuration_;
    steps.start_arguments = start_arguments_;
  }
  if (!configuration) return Error{"falha: o atualizador não foi iniciado"};
  auto updater = make_updater(configuration->settings, configuration->identity, environment_);
  if (!updater) return Error{"falha: " + updater.error()};

  std::error_code no_temp_directory;
  // On failure, this overload yields an empty path instead of throwing.
  steps.temp_directory = std::filesystem::temp_directory_path(no_temp_directory);
  steps.system_root = environment_value("SYSTEMROOT");

  NUVRA_RETURN_IF_ERROR(install_update(*updater, environment_.io, steps, progress));
  // Reached only after install_update succeeded; the return below runs only if exit_process
  // returns.
  environment_.exit_process(0);
  return nlohmann::ordered_json();
}

}  // namespace nuvra::update
