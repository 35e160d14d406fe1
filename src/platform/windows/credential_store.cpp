// Credentials in the Windows Credential Manager: generic credentials with enterprise
// persistence, found by target name alone.
#include "platform/windows/credential_store.h"

#include <windows.h>
// wincred.h needs the types of windows.h first.
#include <wincred.h>

#include <optional>
#include <string>

#include "platform/credential_store.h"
#include "platform/windows/wide_text.h"

namespace nuvra::platform {
namespace windows {
namespace {

// The Credential Manager's errors that the store names; any other by its number.
std::string error_name(DWORD code) {
  switch (code) {
    case ERROR_NOT_FOUND:
      return "ERROR_NOT_FOUND";
    case ERROR_NO_SUCH_LOGON_SESSION:
      return "ERROR_NO_SUCH_LOGON_SESSION";
    case ERROR_BAD_USERNAME:
      return "ERROR_BAD_USERNAME";
    case ERROR_INVALID_FLAGS:
      return "ERROR_INVALID_FLAGS";
    case ERROR_INVALID_PARAMETER:
      return "ERROR_INVALID_PARAMETER";
    default:
      return "Windows error " + std::to_string(code);
  }
}

}  // namespace

// Without a logon session (a service account, a stripped-down session) the store itself
// cannot be reached; everything else is a failure of the one call.
Error credential_error(DWORD code) {
  if (code == ERROR_NO_SUCH_LOGON_SESSION) return credential_unreachable(error_name(code));
  return credential_failure(error_name(code));
}

}  // namespace windows

namespace {

class CredentialManagerStore final : public CredentialStore {
 public:
  Result<std::optional<SecretBytes>> read(std::string_view target) override {
    const std::wstring target_name = windows::to_wide(target);
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target_name.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      const DWORD code = GetLastError();
      if (code == ERROR_NOT_FOUND) return std::nullopt;
      return windows::credential_error(code);
    }
    SecretBytes bytes(
        std::span<const std::uint8_t>(credential->CredentialBlob, credential->CredentialBlobSize));
    if (credential->CredentialBlobSize > 0) {
      wipe_secret(credential->CredentialBlob, credential->CredentialBlobSize);
    }
    CredFree(credential);
    return bytes;
  }

  Status write(const CredentialRecord& record) override {
    std::wstring target_name = windows::to_wide(record.target);
    std::wstring user_name = windows::to_wide(record.user);
    std::wstring comment = windows::to_wide(record.comment);
    wchar_t no_alias[] = L"";
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.Flags = 0;
    credential.TargetName = target_name.data();
    credential.UserName = user_name.data();
    credential.TargetAlias = no_alias;
    credential.Comment = comment.data();
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    credential.AttributeCount = 0;
    credential.Attributes = nullptr;
    // The API takes a mutable pointer but only reads the blob.
    credential.CredentialBlob = const_cast<LPBYTE>(record.blob.data());
    credential.CredentialBlobSize = static_cast<DWORD>(record.blob.size());
    if (!CredWriteW(&credential, 0)) return windows::credential_error(GetLastError());
    return Ok{};
  }

  Result<bool> remove(std::string_view target) override {
    const std::wstring target_name = windows::to_wide(target);
    if (!CredDeleteW(target_name.c_str(), CRED_TYPE_GENERIC, 0)) {
      const DWORD code = GetLastError();
      if (code == ERROR_NOT_FOUND) return false;
      return windows::credential_error(code);
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() {
  return std::make_unique<CredentialManagerStore>();
}

}  // namespace nuvra::platform
