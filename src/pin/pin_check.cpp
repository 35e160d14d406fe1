/*
 * Finds the SubjectPublicKeyInfo of a DER certificate by walking its fields in place, hashes that
 * whole element with SHA-256, and compares the Base64 text with a comma-separated pin list. It
 * also reads the pins' end date as decimal seconds and decides whether the check still applies at
 * a given time.
 */
#include "pin/pin_check.h"

#include <openssl/sha.h>

#include <array>
#include <limits>
#include <string>

#include "base/base64.h"

namespace nuvra::pin {
namespace {

constexpr std::uint8_t SEQUENCE = 0x30;
constexpr std::uint8_t EXPLICIT_VERSION = 0xA0;
// serialNumber, signature, issuer, validity, subject
constexpr int FIELDS_BEFORE_SUBJECT_PUBLIC_KEY_INFO = 5;

std::optional<Bytes> find_subject_public_key_info(Bytes certificate_der) {
  const auto certificate = der_read_tlv(certificate_der);
  if (!certificate || certificate->tag != SEQUENCE) return std::nullopt;
  const auto tbs = der_read_tlv(certificate->value);
  if (!tbs || tbs->tag != SEQUENCE) return std::nullopt;

  auto field = der_read_tlv(tbs->value);
  if (!field) return std::nullopt;
  // A version 1 certificate has no explicit version: the walk starts at its serial number.
  Bytes cursor = field->tag == EXPLICIT_VERSION ? field->rest : tbs->value;
  // These five elements are skipped by length alone, whatever their tags; only the sixth element
  // must be a SEQUENCE.
  for (int i = 0; i < FIELDS_BEFORE_SUBJECT_PUBLIC_KEY_INFO; ++i) {
    field = der_read_tlv(cursor);
    if (!field) return std::nullopt;
    cursor = field->rest;
  }
  const auto spki = der_read_tlv(cursor);
  if (!spki || spki->tag != SEQUENCE) return std::nullopt;
  // Returning element rather than value means the digest covers the tag and length bytes as well.
  return spki->element;
}

std::string base64_sha256(Bytes data) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(data.data(), data.size(), digest.data());
  return encode_base64(std::span<const std::uint8_t>(digest));
}

}  // namespace

bool spki_pin_matches(std::optional<Bytes> certificate_der, std::string_view pinned_spki_hashes) {
  if (!certificate_der) return false;
  const auto spki = find_subject_public_key_info(*certificate_der);
  if (!spki) return false;
  const std::string digest = base64_sha256(*spki);

  std::string_view remaining = pinned_spki_hashes;
  while (true) {
    // substr(0, npos) takes everything that is left, so the last entry is compared too. For "a,b",
    // "a" is compared first and then "b". Empty entries from ",," never equal a 44-character
    // digest.
    const std::size_t comma = remaining.find(',');
    if (remaining.substr(0, comma) == digest) return true;
    if (comma == std::string_view::npos) return false;
    remaining.remove_prefix(comma + 1);
  }
}

std::uint64_t pin_expiry_seconds(std::string_view pin_expiry) {
  std::uint64_t seconds = 0;
  for (const char c : pin_expiry) {
    // Any non-digit, as in "18302976x0", returns the largest value, so the comparison in
    // pin_check_applies always holds.
    if (c < '0' || c > '9') return std::numeric_limits<std::uint64_t>::max();
    seconds = seconds * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return seconds;
}

bool pin_check_applies(std::string_view pin_expiry, std::chrono::system_clock::time_point now) {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  if (since_epoch < 0) return true;
  return static_cast<std::uint64_t>(since_epoch) <= pin_expiry_seconds(pin_expiry);
}

}  // namespace nuvra::pin
