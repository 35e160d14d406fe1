#include "update/updater_component.h"

#include <cstdlib>
#include <filesystem>

#include "build_settings.h"
#include "net/url.h"
#include "update/origin.h"
#include "vpn_ipc/helper_link.h"

namespace nuvra::update {
namespace {

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

UpdaterOptions default_updater_options() {
  UpdaterOptions options;
  options.site_host = std::string(settings::SITE_HOST);
  options.client = configure_update_client({});
  options.before_exit = vpn_ipc::shutdown_helper;
  options.start_installer = platform::start_installer;
  options.exit_process = [](int status) { std::_Exit(status); };
  return options;
}

Result<Updater> make_updater(const webview::UpdaterSettings& settings,
                             const webview::Identity& identity, const UpdaterOptions& options) {
  if (settings.endpoint.empty()) return Error{"nenhum endereço de atualização configurado"};
  const auto endpoint = net::parse_url(fill_endpoint(settings.endpoint, identity.version.text()));
  if (!endpoint || endpoint->scheme != "https") {
    return Error{"o endereço de atualização precisa usar https"};
  }
  const auto install_mode = parse_install_mode(settings.windows_install_mode);
  if (!install_mode) {
    return Error{"modo de instalação desconhecido: \"" + settings.windows_install_mode + "\""};
  }
  Updater updater;
  updater.endpoint = endpoint->href();
  updater.public_key = settings.public_key;
  updater.product_name = identity.product_name;
  updater.current_version = identity.version;
  updater.url_prefix = update_url_prefix(options.site_host);
  updater.require_signed_version = settings.require_signed_version;
  updater.install_mode = *install_mode;
  updater.client = options.client;
  updater.check_timeout = options.check_timeout;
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
    const std::lock_guard lock(mutex_);
    configuration = configuration_;
    steps.start_arguments = start_arguments_;
  }
  if (!configuration) return Error{"falha: o atualizador não foi iniciado"};
  auto updater = make_updater(configuration->settings, configuration->identity, options_);
  if (!updater) return Error{"falha: " + updater.error()};

  std::error_code no_temp_directory;
  steps.temp_directory = std::filesystem::temp_directory_path(no_temp_directory);
  steps.before_exit = options_.before_exit;
  steps.start_installer = options_.start_installer;
  steps.system_root = environment_value("SYSTEMROOT");

  auto outcome = install_update(*updater, steps, progress);
  if (!outcome) return std::move(outcome).take_error();
  options_.exit_process(0);
  return nlohmann::ordered_json();
}

}  // namespace nuvra::update
