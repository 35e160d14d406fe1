/*
 * Applies the updater's signature rule to one download. The constructor decodes and parses the
 * Base64 signature file and the public key, and records any failure instead of reporting it. add()
 * feeds each downloaded piece into a BLAKE2b digest, but only for prehashed signatures. finish()
 * then reports the recorded failure, or verifies the signature. Only a verified signature has its
 * trusted comment's version compared with the offer. Pieces must reach add() in file order, before
 * finish().
 */
#include "update/signature_check.h"

#include "base/base64.h"
#include "base/release_version.h"
#include "base/utf8.h"

namespace nuvra::update {
namespace {

constexpr std::string_view VERSION_FIELD = "version:";

}  // namespace

// Walks the tab-separated fields from left to right. For
// "timestamp:1700000000\tfile:setup.exe\tversion:2.0.91" the third field matches and "2.0.91" is
// returned. A field must start with the exact lower-case "version:".
std::optional<std::string_view> signed_version(std::string_view trusted_comment) {
  for (;;) {
    const std::size_t tab = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, tab);
    if (field.starts_with(VERSION_FIELD)) return field.substr(VERSION_FIELD.size());
    // The last field has been checked without a match.
    if (tab == std::string_view::npos) return std::nullopt;
    trusted_comment.remove_prefix(tab + 1);
  }
}

SignatureCheck::SignatureCheck(std::string_view public_key_setting, std::string_view signature_text,
                               const ReleaseVersion& offered_version, bool version_required)
    : offered_version_(offered_version.text()), version_required_(version_required) {
  // The encoding check runs first; when it fails, parsing is skipped and the key is never read.
  const auto signature_file = decode_base64_text(signature_text);
  if (!signature_file || !is_well_formed_utf8(*signature_file)) {
    readable_ = UpdateFailure::signature_encoding;
    return;
  }
  signature_ = minisign::parse_signature(*signature_file);
  if (const auto key_text = decode_base64_text(public_key_setting)) {
    key_ = minisign::parse_public_key(*key_text);
  }
  // An unparsable signature and an unreadable key both end as signature_invalid; a key that is not
  // Base64 simply leaves key_ empty.
  if (!signature_ || !key_) readable_ = UpdateFailure::signature_invalid;
}

void SignatureCheck::add(std::span<const std::uint8_t> piece) {
  // The legacy algorithm needs no digest, and with no parsed signature nothing is hashed; finish()
  // returns the recorded failure in that case.
  if (signature_ && signature_->algorithm == minisign::Algorithm::prehashed) {
    digest_.update(piece);
  }
}

StatusOf<UpdateFailure> SignatureCheck::finish(DownloadBuffer& file) {
  // Past this point both key_ and signature_ hold values.
  if (!readable_) return readable_;
  bool verified = false;
  if (signature_->algorithm == minisign::Algorithm::prehashed) {
    const minisign::Digest digest = digest_.finish();
    verified = minisign::verify(*key_, *signature_, digest);
  } else {
    // Legacy signatures cover the whole file, so the buffer is read as one contiguous span.
    verified = minisign::verify(*key_, *signature_, file.contiguous());
  }
  if (!verified) return UpdateFailure::signature_invalid;
  // The version is read only after the cryptographic check, so an unverified comment never decides
  // the failure code.
  const auto version = signed_version(signature_->trusted_comment);
  if (!version) {
    if (version_required_) return UpdateFailure::signature_without_version;
    return Ok{};
  }
  // Only one leading "v" is removed: "vv2.0.91" becomes "v2.0.91" and does not match "2.0.91".
  if (without_v_prefix(*version) != offered_version_) {
    return UpdateFailure::signature_other_version;
  }
  return Ok{};
}

}  // namespace nuvra::update
