// The updater's signature rule for one update: the Minisign signature from the manifest
// must verify against the configured public key, and a tab-separated field "version:" of
// its trusted comment must name the manifest's version (a leading "v" ignored on both
// sides). The configuration says whether a signature without that field is refused. The file is fed
// as it arrives, so the prehashed algorithm needs no second pass over it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/release_version.h"
#include "base/result.h"
#include "update/download_buffer.h"
#include "update/minisign.h"
#include "update/update_error.h"

namespace nuvra::update {

class SignatureCheck {
 public:
  // `public_key_setting` is one line of Base64 of the two-line public-key text;
  // `signature_text` the manifest's Base64 of the signature file. Texts that cannot be
  // read are reported by finish(), after the download, like every other failure.
  SignatureCheck(std::string_view public_key_setting, std::string_view signature_text,
                 const ReleaseVersion& offered_version, bool version_required);

  void add(std::span<const std::uint8_t> piece);
  // After the last piece; Ok when the update may be installed.
  StatusOf<UpdateFailure> finish(DownloadBuffer& file);

 private:
  // What the texts given to the constructor already decided.
  StatusOf<UpdateFailure> readable_ = Ok{};
  std::optional<minisign::PublicKey> key_;
  std::optional<minisign::Signature> signature_;
  minisign::FileDigest digest_;
  std::string offered_version_;  // its text, without a leading "v"
  bool version_required_;
};

// The value of the first "version:" field of a trusted comment, if there is one.
std::optional<std::string_view> signed_version(std::string_view trusted_comment);

}  // namespace nuvra::update
