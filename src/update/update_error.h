// Why an update run failed, and the code word the page receives for it.
#pragma once

#include <string_view>

namespace nuvra::update {

enum class UpdateFailure {
  // Writing or starting the installer failed in the system.
  installer_io,
  // The HTTP client failed: connecting, TLS, a time-out, reading, or a download larger
  // than MAX_UPDATE_BYTES.
  http_client,
  // The manifest is not JSON of the release's shape, or larger than MAX_MANIFEST_BYTES.
  manifest_unreadable,
  // The update endpoint answered a status outside 200-299 other than 204.
  release_not_found,
  // The download answered a status outside 200-299.
  download_status,
  // The download is neither an NSIS setup program nor a Windows Installer package.
  not_an_installer,
  // The signature text is not Base64, or does not decode to UTF-8 text.
  signature_encoding,
  // The Minisign check failed: bad encoding, unknown algorithm, another key, a signature
  // that does not verify (also when the configured public key cannot be read).
  signature_invalid,
  // The trusted comment has no "version:" field.
  signature_without_version,
  // The trusted comment names another version than the manifest.
  signature_other_version,
  // The manifest offers nothing for windows-x86_64.
  no_platform_entry,
  // The manifest's download address or version cannot be parsed.
  unparsable_url,
  unparsable_version,
  // The new folder in the temporary directory cannot be made.
  temp_folder,
  // The HTTP client could not be set up for the request.
  client_setup,
};

// "instalador", "rede", "formato", "assinatura" or "falha".
std::string_view update_error_code(UpdateFailure failure);

}  // namespace nuvra::update
