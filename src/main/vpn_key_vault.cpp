/*
 * Loads the device's VPN key from the credential store, or draws, clamps and stores a new one when
 * none is stored. One process-wide mutex serialises the whole load-or-create. The drawn bytes and
 * the Base64 texts are wiped after use.
 */
#include "main/vpn_key_vault.h"

#include <array>
#include <mutex>
#include <string>

#include "base/base64.h"
#include "platform/random.h"
#include "platform/secret_wipe.h"
#include "vpn/wg_key.h"
#include "wg/crypto.h"

namespace nuvra::main {
namespace {

constexpr std::string_view CORRUPT_KEY = "chave da VPN corrompida no cofre";

std::mutex& vault_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The stored text is wiped whether or not it decodes; a decoding failure becomes the corrupt-key
// text.
Result<wg::SecretKey> decode_stored_key(std::string& text) {
  auto key = vpn::decode_wg_key(text);
  platform::wipe_secret_text(text);
  if (!key) return Error{std::string(CORRUPT_KEY)};
  return key;
}

Result<wg::SecretKey> create_key(platform::CredentialStore& store, const RandomFill& random) {
  std::array<std::uint8_t, wg::KEY_BYTES> drawn{};
  if (const Status filled = random(drawn); !filled) {
    // A failed draw stores nothing.
    return Error{"gerador do SO: " + filled.error()};
  }
  wg::SecretKey key = wg::clamp(drawn);
  platform::wipe_secret(drawn.data(), drawn.size());

  NUVRA_ASSIGN_OR_RETURN(auto entry, vpn_key_entry());
  std::string text = key_base64(key.bytes());
  const Status written = write_credential_text(store, entry, text);
  platform::wipe_secret_text(text);
  if (!written) return Error{written.error()};  // `key` is wiped as it goes
  return key;
}

}  // namespace

Result<CredentialEntry> vpn_key_entry() { return open_credential_entry(VPN_KEY_NAME); }

std::string key_base64(std::span<const std::uint8_t, wg::KEY_BYTES> key) {
  return encode_base64(key);
}

Result<wg::SecretKey> load_or_create_vpn_key(platform::CredentialStore& store) {
  return load_or_create_vpn_key(store, platform::fill_random);
}

Result<wg::SecretKey> load_or_create_vpn_key(platform::CredentialStore& store,
                                             const RandomFill& random) {
  // Held across both the read and the write, so two first callers cannot each create and store a
  // different key.
  std::lock_guard lock(vault_mutex());
  NUVRA_ASSIGN_OR_RETURN(auto entry, vpn_key_entry());
  NUVRA_ASSIGN_OR_RETURN(auto stored, read_credential_text(store, entry));
  if (stored) return decode_stored_key(*stored);
  return create_key(store, random);
}

}  // namespace nuvra::main
