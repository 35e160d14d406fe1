// Credentials in the Windows Credential Manager: generic credentials with enterprise
// persistence, found by target name alone.
#include "platform/credential_store.h"

#include <windows.h>
// wincred.h needs the types of windows.h first.
#include <wincred.h>

#include <string>

#include "platform/windows/wide_text.h"

namespace nuvra::platform {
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

// Without a logon session (a service account, a stripped-down session) the store itself
// cannot be reached; everything else is a failure of the one call.
CredentialError last_credential_error() {
  const DWORD code = GetLastError();
  if (code == ERROR_NOT_FOUND)
    return CredentialError{CredentialFailure::not_found, error_name(code)};
  const CredentialFailure kind = code == ERROR_NO_SUCH_LOGON_SESSION
                                     ? CredentialFailure::not_accessible
                                     : CredentialFailure::failed;
  return CredentialError{kind, error_name(code)};
}

class CredentialManagerStore final : public CredentialStore {
 public:
  std::variant<SecretBytes, CredentialError> read(std::string_view target) override {
    const std::wstring target_name = windows::to_wide(target);
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target_name.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      return last_credential_error();
    }
    SecretBytes bytes(
        std::span<const std::uint8_t>(credential->CredentialBlob, credential->CredentialBlobSize));
    if (credential->CredentialBlobSize > 0) {
      SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    }
    CredFree(credential);
    return bytes;
  }

  std::variant<std::monostate, CredentialError> write(const CredentialRecord& record) override {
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
    if (!CredWriteW(&credential, 0)) return last_credential_error();
    return std::monostate{};
  }

  std::variant<std::monostate, CredentialError> remove(std::string_view target) override {
    const std::wstring target_name = windows::to_wide(target);
    if (!CredDeleteW(target_name.c_str(), CRED_TYPE_GENERIC, 0)) return last_credential_error();
    return std::monostate{};
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() {
  return std::make_unique<CredentialManagerStore>();
}

}  // namespace nuvra::platform
