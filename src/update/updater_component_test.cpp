/*
 * Tests make_updater's endpoint filling, its https rule and its install-mode parsing, and the
 * component's failure answers. The component runs in a recording environment whose hooks only
 * count calls. No test here reaches a started installer.
 */
#include "update/updater_component.h"

#include <gtest/gtest.h>

namespace nuvra::update {
namespace {

// The updater component reads only the context; it never looks for a window.
class NoWindows final : public webview::AppHandle {
 public:
  // Every window lookup gives null.
  webview::Window* get_window(std::string_view) override { return nullptr; }
};

// Every context has the same identity (version 2.0.90) and the passive install mode; only the
// endpoint varies, so context_with("").identity serves as the identity.
webview::ApplicationContext context_with(std::string endpoint) {
  webview::ApplicationContext context;
  context.identity.product_name = "NUVRA";
  context.identity.version = *parse_release_version("2.0.90");
  context.updater.endpoint = std::move(endpoint);
  context.updater.public_key = "unused";
  context.updater.windows_install_mode = "passive";
  return context;
}

TEST(MakeUpdater, FillsTheEndpointAndRefusesWhatIsNotHttps) {
  UpdateEnvironment environment;
  environment.site_host = "nuvratv.one";
  const auto made = make_updater(
      context_with("https://api.nuvratv.one/v1/device/desktop-update?target={{target}}-{{arch}}"
                   "&current={{current_version}}")
          .updater,
      context_with("").identity, environment);
  ASSERT_TRUE(made) << made.error();
  // "{{target}}-{{arch}}" becomes "windows-x86_64" and "{{current_version}}" becomes "2.0.90".
  EXPECT_EQ(
      made->endpoint,
      "https://api.nuvratv.one/v1/device/desktop-update?target=windows-x86_64&current=2.0.90");
  // The prefix comes from the environment's site host, not from the endpoint's host.
  EXPECT_EQ(made->url_prefix, "https://nuvratv.one/download/");
  EXPECT_EQ(made->current_version.text(), "2.0.90");
  EXPECT_EQ(made->product_name, "NUVRA");
  // True although context_with never sets it, so a required version is the default.
  EXPECT_TRUE(made->require_signed_version);
  EXPECT_EQ(made->install_mode, InstallMode::passive);

  struct Row {
    const char* endpoint;
    const char* error;
  };
  // A text without a scheme is not https whether or not it parses, so it gets the https message.
  const Row rows[] = {
      {"", "nenhum endereço de atualização configurado"},
      {"http://api.nuvratv.one/v1/device/desktop-update",
       "o endereço de atualização precisa usar https"},
      {"ftp://api.nuvratv.one/x", "o endereço de atualização precisa usar https"},
      {"api.nuvratv.one/x", "o endereço de atualização precisa usar https"},
  };
  for (const Row& row : rows) {
    const auto refused =
        make_updater(context_with(row.endpoint).updater, context_with("").identity, environment);
    ASSERT_FALSE(refused) << row.endpoint;
    EXPECT_EQ(refused.error(), row.error);
  }
}

// The signature and install settings are the configuration's, not the updater's own.
TEST(MakeUpdater, ReadsTheSignatureAndInstallSettings) {
  UpdateEnvironment environment;
  const auto context = context_with("https://api.nuvratv.one/u");
  auto settings = context.updater;
  settings.require_signed_version = false;
  const auto waived = make_updater(settings, context.identity, environment);
  ASSERT_TRUE(waived) << waived.error();
  EXPECT_FALSE(waived->require_signed_version);

  // Matching is exact: case matters, and an empty mode is unknown.
  for (const char* mode : {"quiet", "", "Passive"}) {
    settings.windows_install_mode = mode;
    const auto refused = make_updater(settings, context.identity, environment);
    ASSERT_FALSE(refused) << mode;
    EXPECT_EQ(refused.error(), "modo de instalação desconhecido: \"" + std::string(mode) + "\"");
  }
}

// Counts each hook call, so a test can show that nothing past a failure ran.
struct Recorder {
  int before_exit = 0;
  int starts = 0;
  std::vector<int> exits;
  std::vector<std::string> events;

  UpdateEnvironment recording_environment() {
    UpdateEnvironment environment;
    environment.site_host = "nuvratv.one";
    environment.io.client = configure_update_client({});
    environment.io.before_exit = [this] { ++before_exit; };
    environment.io.start_installer = [this](const platform::InstallerLaunch&) -> Status {
      ++starts;
      return Ok{};
    };
    environment.exit_process = [this](int status) { exits.push_back(status); };
    return environment;
  }
  ProgressSink sink() {
    return [this](nlohmann::ordered_json message) { events.push_back(message.dump()); };
  }
};

TEST(UpdaterComponent, AnswersWithTheCodeWordAndNeverStartsOnFailure) {
  Recorder recorder;
  UpdaterComponent component(recorder.recording_environment());
  NoWindows app;

  // Before start() there is no configuration.
  auto before_start = component.update_install_blocking(recorder.sink());
  ASSERT_FALSE(before_start);
  EXPECT_EQ(before_start.error(), "falha: o atualizador não foi iniciado");

  // Calling start() again replaces the stored configuration, so each run sees the latest context.
  component.start(app, context_with("http://127.0.0.1/x"));
  auto insecure = component.update_install_blocking(recorder.sink());
  ASSERT_FALSE(insecure);
  EXPECT_EQ(insecure.error(), "falha: o endereço de atualização precisa usar https");

  // Nothing listens on port 1 of loopback: the check cannot connect.
  component.start(app, context_with("https://127.0.0.1:1/update?current={{current_version}}"));
  auto unreachable = component.update_install_blocking(recorder.sink());
  ASSERT_FALSE(unreachable);
  // A connection failure answers with the bare code word "rede", without the "falha: " prefix.
  EXPECT_EQ(unreachable.error(), "rede");

  // None of the failures sent progress, ran the before-exit hook, started an installer or exited.
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_EQ(recorder.before_exit, 0);
  EXPECT_EQ(recorder.starts, 0);
  EXPECT_TRUE(recorder.exits.empty());
}

}  // namespace
}  // namespace nuvra::update
