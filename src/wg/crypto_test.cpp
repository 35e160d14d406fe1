/*
 * Checks the wg crypto primitives against published test vectors and against OpenSSL's independent
 * BLAKE2s, HMAC and HKDF, and checks SecretKey's clearing and comparison. Each fixture test first
 * makes sure libsodium is initialised. The OpenSSL checks rebuild the expected value through the
 * EVP MAC, HMAC and KDF interfaces for every case and compare it byte for byte with the engine's
 * result. The AEAD tests also flip a ciphertext bit, change the associated data or shrink the
 * output to show that each failure path returns false.
 */
#include "wg/crypto.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include <string>

#include "platform/sodium_init.h"
#include "wg/engine.h"
#include "wg/test_support.h"

namespace nuvra::wg {
namespace {

using testing::from_hex;
using testing::to_hex;

// Views the string's bytes without copying, so `s` must outlive every use of the returned span.
Bytes text(const std::string& s) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Copies the decoded bytes into a zero-filled key, so a shorter hex string leaves the trailing
// bytes zero.
Key key_from_hex(std::string_view hex) {
  const auto bytes = from_hex(hex);
  Key key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

class CryptoTest : public ::testing::Test {
 protected:
  // The primitives rely on libsodium, which must be initialised before any call.
  void SetUp() override { platform::ensure_sodium_ready(); }
};

TEST_F(CryptoTest, Blake2sMatchesPublishedDigests) {
  // RFC 7693 appendix B and the BLAKE2 reference digest of the empty input.
  EXPECT_EQ(to_hex(hash({text("abc")})),
            "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982");
  // An empty part list must hash like an empty input, not fail.
  EXPECT_EQ(to_hex(hash({})), "69217a3079908094e11121d042354a7c1f55b6482ca1a51e1b250dfd1ed0eef9");
  // Parts hash as their concatenation.
  EXPECT_EQ(hash({text("a"), text("bc")}), hash({text("abc")}));
}

// Keyed BLAKE2s with a 16-byte tag and HMAC-BLAKE2s, checked against OpenSSL's independent
// implementation over several key and input lengths.
TEST_F(CryptoTest, KeyedBlake2sAndHmacAgreeWithOpenSsl) {
  // Key lengths run up to BLAKE2s's 32-byte key limit, and the input lengths 63, 64 and 65
  // straddle its 64-byte block, where padding and finalisation bugs would show.
  for (std::size_t key_len : {1u, 16u, 32u}) {
    for (std::size_t input_len : {0u, 1u, 63u, 64u, 65u, 200u}) {
      std::vector<std::uint8_t> key(key_len), input(input_len);
      for (std::size_t i = 0; i < key_len; ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
      for (std::size_t i = 0; i < input_len; ++i) input[i] = static_cast<std::uint8_t>(i);

      EVP_MAC* algorithm = EVP_MAC_fetch(nullptr, "BLAKE2SMAC", nullptr);
      ASSERT_NE(algorithm, nullptr);
      EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(algorithm);
      // OpenSSL's BLAKE2SMAC gives 32 bytes by default; this size parameter makes it produce the
      // 16-byte tag that `mac` returns.
      std::size_t size = MAC_BYTES;
      OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
                             OSSL_PARAM_construct_end()};
      ASSERT_EQ(EVP_MAC_init(ctx, key.data(), key.size(), params), 1);
      EVP_MAC_update(ctx, input.data(), input.size());
      Mac expected{};
      std::size_t written = 0;
      EVP_MAC_final(ctx, expected.data(), &written, expected.size());
      EVP_MAC_CTX_free(ctx);
      EVP_MAC_free(algorithm);
      EXPECT_EQ(mac(key, input), expected) << key_len << " " << input_len;

      // The independent HMAC over BLAKE2S-256 yields 32 bytes, the full size of a SecretKey.
      std::array<std::uint8_t, 32> hmac_expected{};
      unsigned hmac_len = 0;
      EVP_MD* blake2s = EVP_MD_fetch(nullptr, "BLAKE2S-256", nullptr);
      HMAC(blake2s, key.data(), static_cast<int>(key.size()), input.data(), input.size(),
           hmac_expected.data(), &hmac_len);
      EVP_MD_free(blake2s);
      ASSERT_EQ(hmac_len, 32u);
      const SecretKey actual = hmac(key, {input});
      EXPECT_TRUE(std::equal(hmac_expected.begin(), hmac_expected.end(), actual.bytes().begin()))
          << key_len << " " << input_len;
    }
  }
}

// WireGuard's KDF is HKDF (RFC 5869) over HMAC-BLAKE2s with the chaining key as salt and
// no info: checked against OpenSSL's HKDF, including an empty input (the transport split).
TEST_F(CryptoTest, KdfIsHkdfOverHmacBlake2s) {
  const Key chain =
      key_from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  // The empty input is the transport split, which calls kdf with no input; the 32-byte input
  // matches the size of a DH result.
  for (const std::string& input : {std::string("input"), std::string(), std::string(32, 'k')}) {
    // Three outputs of 32 bytes each; HKDF's expand produces them as one 96-byte stream, so output
    // i is bytes 32*i to 32*i+31.
    std::array<std::uint8_t, 3 * KEY_BYTES> expected{};
    EVP_KDF* algorithm = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    ASSERT_NE(algorithm, nullptr);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(algorithm);
    char digest[] = "BLAKE2S-256";
    std::string ikm = input;
    // The chaining key goes in as HKDF's salt and the input as its key material, with no info
    // parameter and OpenSSL's default extract-then-expand mode.
    Key salt = chain;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm.data(), ikm.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size()),
        OSSL_PARAM_construct_end()};
    ASSERT_EQ(EVP_KDF_derive(ctx, expected.data(), expected.size(), params), 1);
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(algorithm);

    std::array<SecretKey, 3> three;
    kdf(chain, text(input), three);
    for (std::size_t i = 0; i < three.size(); ++i) {
      EXPECT_EQ(to_hex(three[i].bytes()),
                to_hex(std::span(expected).subspan(i * KEY_BYTES, KEY_BYTES)))
          << "output " << i << " of input size " << input.size();
    }
    // Asking for fewer outputs must yield a prefix of the longer derivation: the first output does
    // not depend on how many are requested.
    std::array<SecretKey, 1> first;
    kdf(chain, text(input), first);
    EXPECT_EQ(first[0], three[0]);
  }
}

TEST_F(CryptoTest, X25519MatchesRfc7748) {
  const Key alice =
      key_from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const Key bob = key_from_hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  // public_key_of clamps the private key before deriving, so the raw vector keys can be passed
  // directly.
  EXPECT_EQ(to_hex(public_key_of(alice)),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(to_hex(public_key_of(bob)),
            "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  SecretKey shared;
  // dh takes a SecretKey, so alice's bytes go through clamp first; X25519 clamps the scalar
  // anyway, so the shared value still matches the vector.
  ASSERT_TRUE(dh(clamp(alice), public_key_of(bob), shared));
  EXPECT_EQ(to_hex(shared.bytes()),
            "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
}

TEST_F(CryptoTest, X25519RefusesLowOrderPoints) {
  SecretKey shared;
  const SecretKey own =
      clamp(key_from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
  for (std::string_view hex :
       {"0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"}) {
    // Each of these peer keys makes the X25519 result all zero, which dh must report as failure
    // rather than hand back a zero shared secret.
    EXPECT_FALSE(dh(own, key_from_hex(hex), shared)) << hex;
  }
}

// RFC 8439 appendix A.5: its nonce starts with four zero bytes, the layout WireGuard uses.
TEST_F(CryptoTest, ChaCha20Poly1305MatchesRfc8439) {
  const SecretKey key(
      key_from_hex("1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0"));
  // Written little-endian after four zero bytes, this counter gives the nonce 00 00 00 00 01 02 03
  // 04 05 06 07 08.
  const std::uint64_t counter = 0x0807060504030201;
  const auto ad = from_hex("f33388860000000000004e91");
  const auto plaintext = from_hex(
      "496e7465726e65742d4472616674732061726520647261667420646f63756d656e74732076616c696420666f72"
      "2061206d6178696d756d206f6620736978206d6f6e74687320616e64206d617920626520757064617465642c20"
      "7265706c616365642c206f72206f62736f6c65746564206279206f7468657220646f63756d656e747320617420"
      "616e792074696d652e20497420697320696e617070726f70726961746520746f2075736520496e7465726e6574"
      "2d447261667473206173207265666572656e6365206d6174657269616c206f7220746f2063697465207468656d"
      "206f74686572207468616e206173202fe2809c776f726b20696e2070726f67726573732e2fe2809d");
  const std::string expected =
      "64a0861575861af460f062c79be643bd5e805cfd345cf389f108670ac76c8cb24c6cfc18755d43eea09ee94e382d"
      "26b0bdb7b73c321b0100d4f03b7f355894cf332f830e710b97ce98c8a84abd0b948114ad176e008d33bd60f982"
      "b1ff37c8559797a06ef4f0ef61c186324e2b3506383606907b6a7c02b0f9f6157b53c867e4b9166c767b804d46"
      "a59b5216cde7a4e99040c5a40433225ee282a1b0a06c523eaf4534d7f83fa1155b0047718cbc546a0d072b04b3"
      "564eea1b422273f548271a0bb2316053fa76991955ebd63159434ecebb4e466dae5a1073a6727627097a1049e6"
      "17d91d361094fa68f0ff77987130305beaba2eda04df997b714d6c6f2c29a6ad5cb4022b02709b"
      "eead9d67890cbb22392336fea1851f38";
  ASSERT_EQ(plaintext.size(), 265u);
  // 265 bytes of plaintext plus the 16-byte tag give a 281-byte sealed buffer.
  std::vector<std::uint8_t> sealed(plaintext.size() + AEAD_TAG_BYTES);
  ASSERT_TRUE(aead_encrypt(key, counter, plaintext, ad, sealed));
  EXPECT_EQ(to_hex(sealed), expected);

  std::vector<std::uint8_t> opened(plaintext.size());
  ASSERT_TRUE(aead_decrypt(key, counter, sealed, ad, opened));
  EXPECT_EQ(opened, plaintext);
  // Byte 10 lies in the ciphertext, so flipping one of its bits must make the tag check fail.
  sealed[10] ^= 1;
  EXPECT_FALSE(aead_decrypt(key, counter, sealed, ad, opened));
  // 20 bytes cannot hold the 281-byte result, so encryption must refuse rather than write a
  // partial message.
  EXPECT_FALSE(aead_encrypt(key, counter, plaintext, ad, std::span(sealed).first(20)));
}

TEST_F(CryptoTest, XChaCha20Poly1305RoundTripsAndBindsAd) {
  const SecretKey key(
      key_from_hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"));
  std::array<std::uint8_t, XNONCE_BYTES> nonce{};
  nonce[0] = 9;
  const std::string message = "cookie bytes 16!";
  // The 16-byte message plus the 16-byte tag gives a 32-byte sealed buffer.
  std::vector<std::uint8_t> sealed(message.size() + AEAD_TAG_BYTES);
  ASSERT_TRUE(xaead_encrypt(key, nonce, text(message), text("ad"), sealed));
  std::vector<std::uint8_t> opened(message.size());
  ASSERT_TRUE(xaead_decrypt(key, nonce, sealed, text("ad"), opened));
  EXPECT_EQ(std::string(opened.begin(), opened.end()), message);
  // The associated data is authenticated: the same ciphertext with different associated data must
  // be rejected.
  EXPECT_FALSE(xaead_decrypt(key, nonce, sealed, text("other"), opened));
}

// Needs no libsodium setup, so it uses a plain test rather than the fixture.
TEST(SecretKeyTest, ClearsAndComparesByValue) {
  Key bytes{};
  bytes[3] = 7;
  SecretKey a(bytes), b(bytes);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a.is_zero());
  a.clear();
  EXPECT_TRUE(a.is_zero());
  // After clear the key is all zero, so it no longer equals the untouched copy.
  EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace nuvra::wg
