// One update run: check the update endpoint, keep to the download site, download with
// progress events while the signature is checked, then write and start the installer.
//
//   1. GET the endpoint (total time-out of the check). 204 or a version not newer than
//      the running one: "sem_atualizacao".
//   2. The download address must begin with the download site's prefix, else "origem";
//      nothing is downloaded and no event is sent.
//   3. Download: a "download" event after every piece; "verify" once the last byte is in.
//      Then the signature rule (signature_check.h).
//   4. "install"; the file's first bytes decide its kind ("formato" when neither); it is
//      written into a new folder, the before-exit hook runs, and the installer starts.
// Every failure ends the run with one code word (update_error_code). A failed check
// writes and starts nothing; only a failed start leaves the before-exit hook's effect.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/release_version.h"
#include "base/result.h"
#include "platform/installer_start.h"
#include "update/http_client.h"
#include "update/installer.h"
#include "update/manifest.h"
#include "update/progress.h"

namespace nuvra::update {

// The largest download accepted: far above any installer of the program, far below what
// would strain the machine, since the file is held in memory until its signature passes.
inline constexpr std::uint64_t MAX_UPDATE_BYTES = 256ull * 1024 * 1024;
inline constexpr std::chrono::milliseconds UPDATE_CHECK_TIMEOUT = std::chrono::seconds(30);

// The updater of one application: its configuration, checked once.
struct Updater {
  // The manifest address with its placeholders filled; https.
  std::string endpoint;
  // One line of Base64 of the Minisign public-key text.
  std::string public_key;
  std::string product_name;
  ReleaseVersion current_version;
  // The download site's prefix (origin.h).
  std::string url_prefix;
  // A signature must name the version it was signed for.
  bool require_signed_version = true;
  InstallMode install_mode = InstallMode::passive;
};

// How a run reaches outside itself: the same for every run of one program.
struct UpdateIo {
  HttpClientSettings client;
  // Bounds the manifest check as a whole; the download has no such bound.
  std::chrono::milliseconds check_timeout = UPDATE_CHECK_TIMEOUT;
  // Run once the installer is written, right before it starts; cannot fail.
  std::function<void()> before_exit;
  std::function<Status(const platform::InstallerLaunch&)> start_installer;
};

// Where one run writes the installer and what it hands on to it.
struct InstallSteps {
  // Where the new folder is made: the user's temporary directory.
  std::filesystem::path temp_directory;
  // The program's own start arguments, handed on to the program the installer restarts.
  std::vector<std::string> start_arguments;
  // SYSTEMROOT, when set.
  std::optional<std::string> system_root;
};

// The installer runs; the caller ends the process with status 0.
struct InstallerStarted {};

// Fills {{target}}, {{arch}} and {{current_version}} of the endpoint template.
std::string fill_endpoint(std::string_view endpoint_template, std::string_view current_version);

// The manifest check alone (step 1).
ManifestReading check_for_update(const Updater& updater, const UpdateIo& io);

// A whole run; on failure the code word the page receives.
Result<InstallerStarted> install_update(const Updater& updater, const UpdateIo& io,
                                        const InstallSteps& steps, const ProgressSink& progress);

}  // namespace nuvra::update
