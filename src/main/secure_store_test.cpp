/*
 * Tests the secure-store layer against a fake credential store that records each written target
 * and counts calls into it. Only the three page keys, spelled exactly, are accepted. Values are
 * stored as UTF-16 little-endian blobs and read back as UTF-8. Size, key and encoding failures are
 * refused before the store is touched, and store failures come back as texts prefixed by their
 * class.
 */
#include "main/secure_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "secure/fake_credential_store.h"

namespace nuvra::main {
namespace {

using testing::FakeCredentialStore;

// Narrows each int to one byte, so test blobs can be written as short integer lists.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST(SecureKeys, OnlyTheThreePageKeysPass) {
  struct Row {
    std::string key;
    bool known;
  };
  // The near misses differ by case, a trailing blank, a missing last letter or an embedded NUL;
  // the last row is built with an explicit length of 17 so the NUL stays in the string instead of
  // ending the literal.
  const Row rows[] = {
      {"nuvra.device.token", true},
      {"nuvra.device.mac", true},
      {"nuvra.manual.list", true},
      {"nuvra.vpn.wg", false},
      {"Nuvra.device.token", false},
      {"nuvra.device.token ", false},
      {"nuvra.device.toke", false},
      {"", false},
      {std::string("nuvra.device.mac\0", 17), false},
  };
  for (const Row& row : rows) {
    const auto entry = check_secure_key(row.key);
    EXPECT_EQ(entry.ok(), row.known) << row.key;
    if (!row.known) {
      EXPECT_EQ(entry.error(), "chave desconhecida") << row.key;
    }
  }
}

// Any name opens an entry, not only the page keys; the target is the name plus a fixed suffix, and
// a 514-character name is refused with a text naming UserName and the 513 limit.
TEST(CredentialEntry, TargetIsKeyDotServiceAndLimitsAreChecked) {
  const auto entry = open_credential_entry("nuvra.vpn.wg");
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(entry->user, "nuvra.vpn.wg");
  EXPECT_EQ(entry->target, "nuvra.vpn.wg.one.nuvratv.desktop");

  EXPECT_TRUE(open_credential_entry(std::string(513, 'k')).ok());
  const auto too_long = open_credential_entry(std::string(514, 'k'));
  ASSERT_FALSE(too_long.ok());
  EXPECT_NE(too_long.error().find("UserName"), std::string::npos);
  EXPECT_NE(too_long.error().find("513"), std::string::npos);
}

TEST(SecureStore, StoresUtf16LittleEndianWithoutTerminator) {
  FakeCredentialStore store;
  ASSERT_TRUE(secure_set(store, "nuvra.device.mac", "aç€😀").ok());
  const auto stored = store.stored("nuvra.device.mac.one.nuvratv.desktop");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->user, "nuvra.device.mac");
  EXPECT_FALSE(stored->comment.empty());
  // The blob holds each UTF-16 unit low byte first, the last character as a surrogate pair, and no
  // terminating zero unit.
  EXPECT_EQ(stored->blob, bytes({'a', 0, 0xE7, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}));

  const auto read = secure_get(store, "nuvra.device.mac");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->value(), "aç€😀");
}

TEST(SecureStore, EmptyValueIsAnEmptyBlobAndReadsBackEmpty) {
  FakeCredentialStore store;
  ASSERT_TRUE(secure_set(store, "nuvra.device.token", "").ok());
  // An empty value is stored, not skipped, and reads back as a present empty string, unlike an
  // absent record.
  EXPECT_TRUE(store.stored("nuvra.device.token.one.nuvratv.desktop")->blob.empty());
  const auto read = secure_get(store, "nuvra.device.token");
  ASSERT_TRUE(read.ok());
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ(read->value(), "");
}

TEST(SecureStore, ValueLimitCountsUtf8Bytes) {
  struct Row {
    std::string value;
    bool stored;
  };
  std::string two_byte_chars;
  // 512 two-byte characters make exactly 1024 UTF-8 bytes, so the limit is met by byte count
  // rather than character count, and one more ASCII byte crosses it.
  for (int i = 0; i < 512; ++i) two_byte_chars += "ç";
  const Row rows[] = {
      {std::string(1024, 'a'), true},
      {std::string(1025, 'a'), false},
      {two_byte_chars, true},
      {two_byte_chars + "a", false},
  };
  for (const Row& row : rows) {
    // A fresh store per row lets calls() show that a refused value never reaches the store.
    FakeCredentialStore store;
    const Status set = secure_set(store, "nuvra.manual.list", row.value);
    EXPECT_EQ(set.ok(), row.stored) << row.value.size();
    if (!row.stored) {
      EXPECT_EQ(set.error(), "valor grande demais");
      EXPECT_EQ(store.calls(), 0);
    } else {
      EXPECT_EQ(secure_get(store, "nuvra.manual.list")->value(), row.value);
    }
  }
}

TEST(SecureStore, LongValueIsRefusedBeforeTheKeyCheck) {
  FakeCredentialStore store;
  // The size check comes before the key check: an unknown key with an oversized value reports the
  // size, and neither call reaches the store.
  EXPECT_EQ(secure_set(store, "nope", std::string(1025, 'a')).error(), "valor grande demais");
  EXPECT_EQ(secure_set(store, "nope", "short").error(), "chave desconhecida");
  EXPECT_EQ(store.calls(), 0);
}

TEST(SecureStore, AbsentRecordsReadAsNullAndDeleteQuietly) {
  FakeCredentialStore store;
  const auto read = secure_get(store, "nuvra.device.token");
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->has_value());
  EXPECT_TRUE(secure_del(store, "nuvra.device.token").ok());
}

TEST(SecureStore, SecondWriteReplacesAndDeleteRemoves) {
  FakeCredentialStore store;
  ASSERT_TRUE(secure_set(store, "nuvra.device.token", "first").ok());
  ASSERT_TRUE(secure_set(store, "nuvra.device.token", "second").ok());
  EXPECT_EQ(secure_get(store, "nuvra.device.token")->value(), "second");
  ASSERT_TRUE(secure_del(store, "nuvra.device.token").ok());
  EXPECT_FALSE(secure_get(store, "nuvra.device.token")->has_value());
}

TEST(SecureStore, BadlyEncodedBlobsAreErrorsNotNull) {
  const std::vector<std::uint8_t> blobs[] = {
      bytes({'a', 0, 'b'}),         // odd length
      bytes({0x3D, 0xD8}),          // high surrogate at the end
      bytes({0x00, 0xDE, 'a', 0}),  // low surrogate first
      bytes({0x3D, 0xD8, 'a', 0}),  // high surrogate then a plain unit
  };
  for (const auto& blob : blobs) {
    FakeCredentialStore store;
    // put_blob writes raw bytes under the target without the encoder, so only the read path meets
    // each malformed blob.
    store.put_blob("nuvra.device.token.one.nuvratv.desktop", blob);
    const auto read = secure_get(store, "nuvra.device.token");
    ASSERT_FALSE(read.ok()) << blob.size();
    EXPECT_NE(read.error().find("codificação"), std::string::npos);
  }
}

TEST(SecureStore, StoreFailuresBecomeTextsOfTheirClass) {
  struct Row {
    // Each row pairs a platform error maker with the prefix of its class; get, set and delete must
    // each give that prefix followed by the unchanged detail.
    Error (*failure)(std::string_view detail);
    std::string expected_prefix;
  };
  const Row rows[] = {
      {platform::credential_unreachable, "armazenamento seguro inacessível: "},
      {platform::credential_failure, "falha no armazenamento seguro: "},
  };
  for (const Row& row : rows) {
    FakeCredentialStore store;
    store.fail_with(row.failure("detail text"));
    EXPECT_EQ(secure_get(store, "nuvra.device.token").error(), row.expected_prefix + "detail text");
    EXPECT_EQ(secure_set(store, "nuvra.device.token", "v").error(),
              row.expected_prefix + "detail text");
    EXPECT_EQ(secure_del(store, "nuvra.device.token").error(), row.expected_prefix + "detail text");
  }
}

TEST(CredentialText, InvalidUtf8IsRefusedWithoutTouchingTheStore) {
  FakeCredentialStore store;
  const auto entry = open_credential_entry("nuvra.vpn.wg");
  // Each input is malformed UTF-8 of a different kind, and all are refused before any store call.
  const std::string inputs[] = {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"};
  for (const auto& input : inputs) {
    EXPECT_FALSE(write_credential_text(store, *entry, input).ok());
  }
  EXPECT_EQ(store.calls(), 0);
}

TEST(CredentialText, BlobLimitAppliesToTheHostsOwnKeys) {
  FakeCredentialStore store;
  const auto entry = open_credential_entry("nuvra.vpn.wg");
  // 1280 ASCII characters become 2560 bytes of UTF-16, the blob limit named in the error, so one
  // more character is refused; this limit lies above secure_set's 1024-byte value limit.
  EXPECT_TRUE(write_credential_text(store, *entry, std::string(1280, 'a')).ok());
  const Status too_big = write_credential_text(store, *entry, std::string(1281, 'a'));
  ASSERT_FALSE(too_big.ok());
  EXPECT_NE(too_big.error().find("2560"), std::string::npos);
}

}  // namespace
}  // namespace nuvra::main
