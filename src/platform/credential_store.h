// The operating system's credential store: one generic credential per target name.
// Windows: Credential Manager. Linux: the Secret Service (libsecret), never a plain file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "platform/secret_wipe.h"

namespace nuvra::platform {

// The two classes of store failure as the texts the caller passes on; `detail` is the
// system's own description of the failure, never the secret.
// The store itself cannot be reached (no session, no service, a locked keyring):
Error credential_unreachable(std::string_view detail);
// The store answered with an error:
Error credential_failure(std::string_view detail);

struct CredentialRecord {
  std::string_view target;  // the only field used to find the record
  std::string_view user;
  std::string_view comment;
  std::span<const std::uint8_t> blob;
};

// All methods block for one round trip to the store and may be called from any thread.
// A missing record is not a failure of read or remove; for write there is no such case.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The record's blob, or nullopt when no record has that target name.
  virtual Result<std::optional<SecretBytes>> read(std::string_view target) = 0;
  // Replaces any record with the same target name.
  virtual Status write(const CredentialRecord& record) = 0;
  // true when a record was removed, false when there was none.
  virtual Result<bool> remove(std::string_view target) = 0;
};

// The user's store of this machine.
std::unique_ptr<CredentialStore> make_system_credential_store();

}  // namespace nuvra::platform
