// The secure store: the page's few secret values, one credential per key, stored as
// UTF-16 little-endian text in the system credential store.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/credential_store.h"

namespace nuvra::main {

// The only keys the page may use, compared byte for byte.
inline constexpr std::array<std::string_view, 3> SECURE_KEYS = {
    "nuvra.device.token",
    "nuvra.device.mac",
    "nuvra.manual.list",
};

inline constexpr std::string_view CREDENTIAL_SERVICE = "one.nuvratv.desktop";
// Largest page value, in UTF-8 bytes.
inline constexpr std::size_t MAX_SECURE_VALUE_BYTES = 1024;

// Record limits, checked before the store is touched.
inline constexpr std::size_t MAX_CREDENTIAL_USER_BYTES = 513;
inline constexpr std::size_t MAX_CREDENTIAL_TARGET_BYTES = 32767;
inline constexpr std::size_t MAX_CREDENTIAL_COMMENT_BYTES = 256;
inline constexpr std::size_t MAX_CREDENTIAL_BLOB_BYTES = 2560;

// Which credential a key lives in; describing it touches nothing in the store.
struct CredentialEntry {
  std::string user;    // the key
  std::string target;  // key "." service
};

// Any key, also the host's own; fails only on a record limit.
Result<CredentialEntry> open_credential_entry(std::string_view key);
// Only keys of SECURE_KEYS ("chave desconhecida" otherwise).
Result<CredentialEntry> check_secure_key(std::string_view key);

// One store call each. Absent records give nullopt / false; any copy of the secret made
// here is zeroed before it is released.
Result<std::optional<std::string>> read_credential_text(platform::CredentialStore& store,
                                                        const CredentialEntry& entry);
Status write_credential_text(platform::CredentialStore& store, const CredentialEntry& entry,
                             std::string_view text);
// true when a record was removed, false when there was none.
Result<bool> delete_credential(platform::CredentialStore& store, const CredentialEntry& entry);

// The three page commands' bodies, after their arguments were read.
Result<std::optional<std::string>> secure_get(platform::CredentialStore& store,
                                              std::string_view key);
Status secure_set(platform::CredentialStore& store, std::string_view key, std::string_view value);
Status secure_del(platform::CredentialStore& store, std::string_view key);

}  // namespace nuvra::main
