/*
 * Tests the pin check on certificates that OpenSSL builds for newly generated P-256 keys. The
 * expected pin comes from OpenSSL's own SubjectPublicKeyInfo encoding, and the walk must reach it
 * in both v1 and v3 layouts. Inexact pin lists and truncated or edited headers must be refused,
 * while trailing bytes are ignored. The expiry tests cover decimal parsing and the boundary
 * second.
 */
#include "pin/pin_check.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"

namespace nuvra::pin {
namespace {

using ByteVector = std::vector<std::uint8_t>;

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// Each call makes a new key, so key and other_key have different pins.
Key make_key() { return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

// A self-signed certificate for `key`; version 0 is X.509 v1 (no explicit version field).
// The long names keep both outer lengths in the two-byte form ("30 82 hi lo"), so
// the tests can name offsets.
ByteVector make_certificate(EVP_PKEY* key, long version) {
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  X509_set_version(cert.get(), version);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 4242);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  const std::string filler(60, 'a');
  for (const char* field : {"CN", "O", "OU", "L"}) {
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(filler.c_str()), -1, -1, 0);
  }
  // The same name is also set as the issuer, so both names count toward the outer lengths.
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key);
  X509_sign(cert.get(), key, EVP_sha256());
  unsigned char* der = nullptr;
  // i2d_X509 allocates the output and returns its size; the bytes are copied and the buffer is
  // then freed.
  const int size = i2d_X509(cert.get(), &der);
  ByteVector bytes(der, der + size);
  OPENSSL_free(der);
  return bytes;
}

ByteVector public_key_info(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  const int size = i2d_PUBKEY(key, &der);
  ByteVector bytes(der, der + size);
  OPENSSL_free(der);
  return bytes;
}

// The expected pin from OpenSSL's own encoding of the key, independent of the DER walk.
std::string pin_of(const ByteVector& data) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(data.data(), data.size(), digest.data());
  // A 32-byte digest gives 11 groups of 4, which is 44 Base64 characters. The 45th byte takes the
  // terminating zero that EVP_EncodeBlock writes, and resize then drops it.
  std::string text(45, '\0');
  text.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), digest.data(), 32)));
  return text;
}

std::size_t offset_of(const ByteVector& haystack, const ByteVector& needle) {
  const auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  EXPECT_NE(at, haystack.end());
  return static_cast<std::size_t>(at - haystack.begin());
}

class SpkiPinMatches : public ::testing::Test {
 protected:
  Key key = make_key();
  Key other_key = make_key();
  ByteVector spki = public_key_info(key.get());
  std::string pin = pin_of(spki);
  std::string other_pin = pin_of(public_key_info(other_key.get()));
  // The matching pin comes second, so the loop has to get past a comma before it matches.
  std::string pins = other_pin + "," + pin;
  ByteVector v3 = make_certificate(key.get(), 2);
  ByteVector v1 = make_certificate(key.get(), 0);
};

TEST_F(SpkiPinMatches, VersionThreeAndVersionOneCertificatesReachTheSameKey) {
  // Offset 8 comes right after the two four-byte headers "30 82 hi lo", so it holds the first
  // field of tbsCertificate.
  ASSERT_EQ(v3[8], 0xA0) << "fixture should carry the explicit version";
  ASSERT_NE(v1[8], 0xA0) << "fixture should lack the explicit version";
  EXPECT_TRUE(spki_pin_matches(Bytes(v3), pins));
  EXPECT_TRUE(spki_pin_matches(Bytes(v1), pins));
  EXPECT_TRUE(spki_pin_matches(Bytes(v3), pin));
  EXPECT_FALSE(spki_pin_matches(Bytes(v3), other_pin));
  EXPECT_FALSE(spki_pin_matches(Bytes(v1), other_pin + "," + other_pin));
}

TEST_F(SpkiPinMatches, PinListIsComparedExactly) {
  const std::string lower = to_ascii_lower(pin);
  ASSERT_NE(lower, pin);
  // Each entry differs from an exact entry only by a space, a missing or extra character, letter
  // case or the separator. Pins are compared without trimming, so every one is refused.
  const std::vector<std::string> refused = {
      "",        other_pin + ", " + pin, other_pin + "," + pin + " ",
      " " + pin, pin.substr(0, 43),      pin + "=",
      lower,     other_pin + ";" + pin,
  };
  for (const auto& list : refused) {
    SCOPED_TRACE(list);
    EXPECT_FALSE(spki_pin_matches(Bytes(v3), list));
  }
  EXPECT_TRUE(spki_pin_matches(Bytes(v3), pin + "," + other_pin));
  EXPECT_TRUE(spki_pin_matches(Bytes(v3), ",," + pin));
}

TEST_F(SpkiPinMatches, DigestCoversTheElementHeader) {
  const auto element = der_read_tlv(spki);
  ASSERT_TRUE(element);
  // A pin taken over the content bytes alone must not match, because the digest covers the header
  // too.
  const std::string content_only = pin_of(ByteVector(element->value.begin(), element->value.end()));
  EXPECT_FALSE(spki_pin_matches(Bytes(v3), content_only));
}

TEST_F(SpkiPinMatches, NoCertificateOrTruncatedOnesNeverMatch) {
  EXPECT_FALSE(spki_pin_matches(std::nullopt, pins));
  EXPECT_FALSE(spki_pin_matches(Bytes(), pins));
  // Every proper prefix must fail, because either a length overruns the shortened buffer or a
  // field is missing.
  for (std::size_t size = 0; size < v3.size(); ++size) {
    // Copy so that AddressSanitizer sees the true end of each prefix.
    const ByteVector prefix(v3.begin(), v3.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(spki_pin_matches(Bytes(prefix), pins)) << "prefix of " << size << " bytes";
  }
}

TEST_F(SpkiPinMatches, TrailingBytesAfterTheCertificateAreIgnored) {
  ByteVector padded = v3;
  // These bytes would be refused as an element, since 0x80 is the indefinite form. Only the
  // certificate element is read, though, so they are never parsed.
  padded.insert(padded.end(), {0x30, 0x80, 0xFF, 0x00});
  EXPECT_TRUE(spki_pin_matches(Bytes(padded), pins));
}

TEST_F(SpkiPinMatches, EditsAlongThePathDecideByTable) {
  // Found by searching for OpenSSL's encoding, so the offset does not depend on the code under
  // test.
  const std::size_t spki_at = offset_of(v3, spki);
  // Offsets of the outer headers: Certificate "30 82 hi lo", tbsCertificate "30 82 hi lo".
  struct Edit {
    const char* name;
    std::size_t offset;
    std::uint8_t byte;
    bool matches;
  };
  // Changing the tag of the serial number still matches, because that field is skipped by length.
  // Changing a tag at any of the three checked SEQUENCE positions must refuse.
  const std::vector<Edit> edits = {
      {"certificate not a SEQUENCE", 0, 0x31, false},
      {"tbsCertificate not a SEQUENCE", 4, 0x31, false},
      {"subjectPublicKeyInfo not a SEQUENCE", spki_at, 0x31, false},
      {"indefinite certificate length", 1, 0x80, false},
      {"indefinite tbsCertificate length", 5, 0x80, false},
      {"five length bytes on tbsCertificate", 5, 0x85, false},
      {"serial number with an unexpected tag", 13, 0x04, true},
      {"unchanged key byte", spki_at + spki.size() - 1, v3[spki_at + spki.size() - 1], true},
      {"changed key byte", spki_at + spki.size() - 1,
       static_cast<std::uint8_t>(v3[spki_at + spki.size() - 1] ^ 1), false},
  };
  // Eight header bytes plus the five bytes A0 03 02 01 02 give offset 13.
  ASSERT_EQ(v3[13], 0x02) << "fixture layout: serial number INTEGER after A0 03 02 01 02";
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    ByteVector edited = v3;
    edited[edit.offset] = edit.byte;
    EXPECT_EQ(spki_pin_matches(Bytes(edited), pins), edit.matches);
  }
}

TEST_F(SpkiPinMatches, FourByteLengthBeyondTheBufferIsAMismatch) {
  // The header claims 0x7FFFFFFF content bytes, far more than the buffer holds, so the outer read
  // refuses and nothing is hashed.
  ByteVector edited = {0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF};
  edited.insert(edited.end(), v3.begin() + 4, v3.end());
  EXPECT_FALSE(spki_pin_matches(Bytes(edited), pins));
}

TEST(PinExpiry, TextIsReadAsDecimalSecondsOrNeverExpires) {
  constexpr auto never = std::numeric_limits<std::uint64_t>::max();
  // Leading zeros count as digits; a space, a letter or a minus sign gives the largest value.
  const std::vector<std::pair<const char*, std::uint64_t>> cases = {
      {"1830297600", 1830297600u}, {"0000000000", 0u},    {"9999999999", 9999999999u},
      {"18302976x0", never},       {"183029760 ", never}, {"-830297600", never},
  };
  for (const auto& [text, seconds] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(pin_expiry_seconds(text), seconds);
  }
}

TEST(PinExpiry, CheckAppliesUntilTheEndDateHasPassed) {
  using std::chrono::seconds;
  using std::chrono::system_clock;
  const system_clock::time_point expiry{seconds(1830297600)};
  EXPECT_TRUE(pin_check_applies("1830297600", expiry - seconds(1)));
  EXPECT_TRUE(pin_check_applies("1830297600", expiry));
  // Only whole seconds are compared, so 999 ms past the end still applies, while one full second
  // past does not.
  EXPECT_TRUE(pin_check_applies("1830297600", expiry + std::chrono::milliseconds(999)));
  EXPECT_FALSE(pin_check_applies("1830297600", expiry + seconds(1)));
  EXPECT_TRUE(pin_check_applies("1830297600", system_clock::time_point{seconds(-5)}));
  // A letter in the text means the end date never passes, even a billion seconds later.
  EXPECT_TRUE(pin_check_applies("18302976o0", expiry + seconds(1'000'000'000)));
}

}  // namespace
}  // namespace nuvra::pin
