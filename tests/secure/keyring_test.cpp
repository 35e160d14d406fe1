// The secure store against a real Secret Service: a private gnome-keyring-daemon in its
// own D-Bus session (see with_keyring.sh).
#include "rig/keyring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "main/secure_store.h"
#include "platform/credential_store.h"

namespace nuvra::main {
namespace {

// Each test starts by deleting every key in SECURE_KEYS, so records left by an earlier test or run
// cannot leak into it.
class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NUVRA_RIG_REQUIRE_KEYRING();
    store_ = platform::make_system_credential_store();
    // ASSERT inside SetUp stops the test when a delete fails; deleting an absent key has to
    // succeed.
    for (std::string_view key : SECURE_KEYS) ASSERT_TRUE(secure_del(*store_, key).ok());
  }

  std::unique_ptr<platform::CredentialStore> store_;
};

TEST_F(KeyringTest, AbsentKeyReadsNullAndDeletesQuietly) {
  const auto read = secure_get(*store_, "nuvra.device.token");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(read->has_value());
  EXPECT_TRUE(secure_del(*store_, "nuvra.device.token").ok());
}

TEST_F(KeyringTest, ValuesRoundTrip) {
  std::string two_byte_chars;
  // 512 two-byte UTF-8 characters make 1024 bytes, the same byte length as the 1024 'x' value
  // below.
  for (int i = 0; i < 512; ++i) two_byte_chars += "ç";
  // Covers the empty value, accents together with an emoji, and the two 1024-byte values.
  const std::string values[] = {"", "ação à noite, coração 😀", std::string(1024, 'x'),
                                two_byte_chars};
  for (const std::string& value : values) {
    ASSERT_TRUE(secure_set(*store_, "nuvra.manual.list", value).ok()) << value.size();
    const auto read = secure_get(*store_, "nuvra.manual.list");
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_TRUE(read->has_value()) << "an empty value must read back as text, not null";
    EXPECT_EQ(read->value(), value);
  }
}

TEST_F(KeyringTest, StoredFormIsUtf16LittleEndian) {
  ASSERT_TRUE(secure_set(*store_, "nuvra.device.mac", "ç").ok());
  // Reads the raw record under its full target, which is the page's key plus a fixed suffix,
  // bypassing secure_get.
  const auto raw = store_->read("nuvra.device.mac.one.nuvratv.desktop");
  ASSERT_TRUE(raw.ok()) << raw.error();
  ASSERT_TRUE(raw->has_value());
  const auto bytes = (*raw)->bytes();
  // 'ç' is U+00E7, a single UTF-16 unit, stored little-endian as E7 00.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            (std::vector<std::uint8_t>{0xE7, 0x00}));
}

TEST_F(KeyringTest, TooLongValueAndUnknownKeysAreRefusedWithoutWriting) {
  // 1025 bytes is one more than the 1024 accepted in ValuesRoundTrip; the read that follows shows
  // that nothing was written.
  EXPECT_EQ(secure_set(*store_, "nuvra.device.token", std::string(1025, 'x')).error(),
            "valor grande demais");
  EXPECT_FALSE(secure_get(*store_, "nuvra.device.token")->has_value());

  // The host's own key exists in the same store but is not the page's to read.
  const auto vpn_entry = open_credential_entry("nuvra.vpn.wg");
  // The host's entry is written through the lower-level functions, refused by all three page
  // functions, then read back unchanged and deleted, because SetUp only clears SECURE_KEYS.
  ASSERT_TRUE(vpn_entry.ok());
  ASSERT_TRUE(write_credential_text(*store_, *vpn_entry, "private").ok());
  EXPECT_EQ(secure_get(*store_, "nuvra.vpn.wg").error(), "chave desconhecida");
  EXPECT_EQ(secure_set(*store_, "nuvra.vpn.wg", "x").error(), "chave desconhecida");
  EXPECT_EQ(secure_del(*store_, "nuvra.vpn.wg").error(), "chave desconhecida");
  EXPECT_EQ(read_credential_text(*store_, *vpn_entry)->value(), "private");
  ASSERT_TRUE(delete_credential(*store_, *vpn_entry).ok());
}

TEST_F(KeyringTest, SecondWriteReplacesTheRecord) {
  ASSERT_TRUE(secure_set(*store_, "nuvra.device.token", "first").ok());
  ASSERT_TRUE(secure_set(*store_, "nuvra.device.token", "second").ok());
  EXPECT_EQ(secure_get(*store_, "nuvra.device.token")->value(), "second");
  ASSERT_TRUE(secure_del(*store_, "nuvra.device.token").ok());
  EXPECT_FALSE(secure_get(*store_, "nuvra.device.token")->has_value());
  // A second raw remove succeeds with false, showing that secure_del really removed the record.
  const auto again = store_->remove("nuvra.device.token.one.nuvratv.desktop");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_FALSE(*again);
}

TEST_F(KeyringTest, OddLengthBlobIsAnErrorNotNull) {
  // Three bytes cannot be whole UTF-16 units, so reading must fail with an encoding error rather
  // than read as absent.
  const std::uint8_t odd[] = {'a', 0, 'b'};
  const auto written =
      store_->write({"nuvra.device.token.one.nuvratv.desktop", "nuvra.device.token", "test", odd});
  ASSERT_TRUE(written.ok()) << written.error();
  const auto read = secure_get(*store_, "nuvra.device.token");
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().find("codificação"), std::string::npos);
}

}  // namespace
}  // namespace nuvra::main
