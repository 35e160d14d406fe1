// Keys and signatures made at test time with Debian's `minisign`, the tool the releases
// are signed with, in the shapes the updater reads them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nuvra::update_test {

// Empty when `minisign` can be run; otherwise why not.
std::string missing_minisign();

class MinisignKey {
 public:
  // A new password-less key pair in `folder` (which must exist); nothing when minisign
  // fails.
  static std::optional<MinisignKey> make(const std::filesystem::path& folder);

  // As the build setting holds it: one line of Base64 of the two-line public-key text.
  std::string public_key_setting() const;
  // As the manifest carries it: Base64 of the signature file of `file`, signed with the
  // prehashed algorithm, or the legacy one. Empty when minisign fails.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                   bool legacy = false) const;

 private:
  std::filesystem::path public_key_;
  std::filesystem::path secret_key_;
};

// Standard Base64 with padding.
std::string base64(const std::string& bytes);
// The whole file, or nothing.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace nuvra::update_test
