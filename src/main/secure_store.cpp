/*
 * Maps the page's keys to credential records and converts secret text between UTF-8 and the
 * store's UTF-16 little-endian blob. secure_get, secure_set and secure_del first check the key
 * against SECURE_KEYS, then build the entry (the user is the key, the target is the key, a dot and
 * the service) and make one store call. Encoding rejects ill-formed UTF-8, and decoding rejects
 * odd lengths and unpaired surrogates; both report the same encoding error.
 */
#include "main/secure_store.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/utf8.h"
#include "platform/secret_wipe.h"

namespace nuvra::main {
namespace {

constexpr std::string_view CREDENTIAL_COMMENT = "nuvra secure store 1";
constexpr std::string_view ERROR_BAD_ENCODING = "credencial com codificação inválida";

Error limit_error(std::string_view field, std::size_t limit) {
  return Error{"campo " + std::string(field) + " excede o limite de " + std::to_string(limit) +
               " bytes"};
}

void append_utf16le(std::uint32_t unit, platform::SecretBytes& out) {
  // Low byte first: unit 0x00E9 becomes bytes E9 then 00.
  const std::array<std::uint8_t, 2> bytes = {static_cast<std::uint8_t>(unit & 0xFF),
                                             static_cast<std::uint8_t>(unit >> 8)};
  out.append(bytes);
}

// UTF-8 to UTF-16 little-endian bytes; false for ill-formed UTF-8 (overlong forms and
// surrogate code points included).
bool encode_utf16le(std::string_view text, platform::SecretBytes& out) {
  while (!text.empty()) {
    const Utf8Sequence sequence = decode_utf8_sequence(text);
    if (!sequence.well_formed) return false;
    std::uint32_t code = sequence.code_point;
    // Example: U+1F600 minus 0x10000 is 0xF600, giving high surrogate 0xD800|0x3D = 0xD83D and low
    // surrogate 0xDC00|0x200 = 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      append_utf16le(0xD800 | (code >> 10), out);
      append_utf16le(0xDC00 | (code & 0x3FF), out);
    } else {
      append_utf16le(code, out);
    }
    // A malformed sequence returns before this point, so out may already hold part of the text.
    text.remove_prefix(sequence.length);
  }
  return true;
}

// UTF-16 little-endian bytes to UTF-8; false for an odd length or an unpaired surrogate.
bool decode_utf16le(std::span<const std::uint8_t> bytes, std::string& out) {
  if (bytes.size() % 2 != 0) return false;
  const auto unit_at = [&](std::size_t index) {
    return static_cast<std::uint32_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
  };
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint32_t unit = unit_at(i);
    // A low surrogate reached here has no high one before it; a high one at the end or followed by
    // anything but a low one is unpaired as well.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= units) return false;
      const std::uint32_t low = unit_at(i + 1);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra ++i skips the
      // low unit.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else {
      append_utf8(out, unit);
    }
  }
  return true;
}

}  // namespace

Result<CredentialEntry> open_credential_entry(std::string_view key) {
  // The sizes are counted in UTF-8 bytes and checked before any store call.
  CredentialEntry entry{std::string(key), std::string(key) + "." + std::string(CREDENTIAL_SERVICE)};
  if (entry.user.size() > MAX_CREDENTIAL_USER_BYTES) {
    return limit_error("UserName", MAX_CREDENTIAL_USER_BYTES);
  }
  if (entry.target.size() > MAX_CREDENTIAL_TARGET_BYTES) {
    return limit_error("TargetName", MAX_CREDENTIAL_TARGET_BYTES);
  }
  // Compile-time check that the fixed comment written with every record fits its limit.
  static_assert(CREDENTIAL_COMMENT.size() <= MAX_CREDENTIAL_COMMENT_BYTES);
  return entry;
}

Result<CredentialEntry> check_secure_key(std::string_view key) {
  if (std::find(SECURE_KEYS.begin(), SECURE_KEYS.end(), key) == SECURE_KEYS.end()) {
    return Error{"chave desconhecida"};
  }
  return open_credential_entry(key);
}

Result<std::optional<std::string>> read_credential_text(platform::CredentialStore& store,
                                                        const CredentialEntry& entry) {
  NUVRA_ASSIGN_OR_RETURN(auto read, store.read(entry.target));
  // An absent record is a success holding nullopt, not an error.
  if (!read) return std::optional<std::string>();
  const platform::SecretBytes& blob = *read;
  std::string text;
  // Room for the longest decoding (3 UTF-8 bytes per unit), so the text never moves and
  // leaves no unzeroed copy behind.
  text.reserve(blob.size() / 2 * 3);
  if (!decode_utf16le(blob.bytes(), text)) {
    // The partly decoded text is wiped before the error is returned.
    platform::wipe_secret_text(text);
    return Error{std::string(ERROR_BAD_ENCODING)};
  }
  return std::optional<std::string>(std::move(text));
}

Status write_credential_text(platform::CredentialStore& store, const CredentialEntry& entry,
                             std::string_view text) {
  platform::SecretBytes blob;
  if (!encode_utf16le(text, blob)) return Error{std::string(ERROR_BAD_ENCODING)};
  // The limit is on encoded bytes: 1024 UTF-8 bytes of ASCII become 2048 blob bytes and pass.
  if (blob.size() > MAX_CREDENTIAL_BLOB_BYTES) {
    return limit_error("CredentialBlob", MAX_CREDENTIAL_BLOB_BYTES);
  }
  return store.write({entry.target, entry.user, CREDENTIAL_COMMENT, blob.bytes()});
}

Result<bool> delete_credential(platform::CredentialStore& store, const CredentialEntry& entry) {
  return store.remove(entry.target);
}

Result<std::optional<std::string>> secure_get(platform::CredentialStore& store,
                                              std::string_view key) {
  NUVRA_ASSIGN_OR_RETURN(auto entry, check_secure_key(key));
  return read_credential_text(store, entry);
}

Status secure_set(platform::CredentialStore& store, std::string_view key, std::string_view value) {
  // The value size is checked before the key, so an oversized value with an unknown key reports
  // the size.
  if (value.size() > MAX_SECURE_VALUE_BYTES) return Error{"valor grande demais"};
  NUVRA_ASSIGN_OR_RETURN(auto entry, check_secure_key(key));
  return write_credential_text(store, entry, value);
}

Status secure_del(platform::CredentialStore& store, std::string_view key) {
  NUVRA_ASSIGN_OR_RETURN(auto entry, check_secure_key(key));
  // Whether a record existed is dropped, so deleting an absent key still returns Ok.
  NUVRA_RETURN_IF_ERROR(delete_credential(store, entry));
  return Ok{};
}

}  // namespace nuvra::main
