// The update server of the updater's integration tests: a client and a server network
// namespace joined by veth, a CA and server certificate made at test time, two minisign
// keys, and update_server.py answering as api.update.test and dl.update.test (and
// other.update.test, a foreign host) over HTTPS, plus plain HTTP that only logs.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rig/netns.h"
#include "rig/temp_folder.h"
#include "update/minisign_tool.h"

namespace nuvra::update_test {

inline constexpr const char* UPDATE_API = "https://api.update.test/v1/device/desktop-update/";
inline constexpr const char* UPDATE_DOWNLOADS = "https://dl.update.test/download/";

class UpdateRig {
 public:
  // Nothing, with the reason in `why_not`, when a step of the set-up fails.
  static std::unique_ptr<UpdateRig> start(std::string& why_not);

  rig::NetNamespace& client() { return client_; }
  const std::filesystem::path& root() const { return folder_.path(); }
  const MinisignKey& key() const { return *key_; }
  const MinisignKey& other_key() const { return *other_key_; }

  // Puts `content` on the download site as `name`, signs it (with key() unless another is
  // given) and returns the manifest's signature text.
  std::string publish(const std::string& name, const std::string& content,
                      const std::string& comment = "version:2.0.91", bool legacy = false,
                      const MinisignKey* signer = nullptr) const;
  // The manifest answered for `name`: a status line ("200", "204", "200 slow=4",
  // "204 length=N") and body.
  void manifest(const std::string& name, const std::string& status_line,
                const std::string& body) const;
  // A manifest offering `version` at `url` under platforms.windows-x86_64.
  void offer(const std::string& name, const std::string& version, const std::string& url,
             const std::string& signature) const;

  // The drivers' arguments for the manifest `name` (driver_args.h), the tests' CA
  // trusted.
  std::vector<std::string> driver_args(const std::string& name) const;

  // The request lines the server logged since the last clear_requests().
  std::vector<std::string> requests() const;
  void clear_requests() const;

 private:
  UpdateRig() = default;
  bool make_certificates() const;

  rig::NetNamespace client_{"updc"};
  rig::NetNamespace server_{"upds"};
  rig::TempFolder folder_{"nuvra-update-rig"};
  std::optional<MinisignKey> key_, other_key_;
  std::unique_ptr<rig::BackgroundProcess> server_process_;
};

}  // namespace nuvra::update_test
