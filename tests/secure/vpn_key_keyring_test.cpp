// The device's VPN key in a real Secret Service: a private gnome-keyring-daemon in its own
// D-Bus session (see with_keyring.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "main/vpn_key_vault.h"
#include "rig/keyring.h"

namespace nuvra::main {
namespace {

// The full target of the VPN key record; SetUp removes it before each test and ignores the result,
// since it is usually absent.
constexpr const char* TARGET = "nuvra.vpn.wg.one.nuvratv.desktop";

class VpnKeyKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NUVRA_RIG_REQUIRE_KEYRING();
    store_ = platform::make_system_credential_store();
    (void)store_->remove(TARGET);
  }

  std::string stored() {
    auto entry = vpn_key_entry();
    auto text = read_credential_text(*store_, *entry);
    EXPECT_TRUE(text) << text.error();
    return text && *text ? **text : "<none>";
  }

  static std::vector<std::uint8_t> bytes_of(const wg::SecretKey& key) {
    return {key.bytes().begin(), key.bytes().end()};
  }

  std::unique_ptr<platform::CredentialStore> store_;
};

TEST_F(VpnKeyKeyringTest, FirstUseStoresTheKeyAndLaterUsesReadIt) {
  auto first = load_or_create_vpn_key(*store_);
  ASSERT_TRUE(first) << first.error();
  // The key is stored as base64 text of its bytes.
  EXPECT_EQ(stored(), key_base64(first->bytes()));
  auto second = load_or_create_vpn_key(*store_);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(bytes_of(*second), bytes_of(*first));
}

TEST_F(VpnKeyKeyringTest, ACorruptRecordIsReportedAndKept) {
  // "ação" is not base64, so loading has to report corruption and leave the record as it is rather
  // than replace it with a new key.
  ASSERT_TRUE(write_credential_text(*store_, *vpn_key_entry(), "ação"));
  auto key = load_or_create_vpn_key(*store_);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "chave da VPN corrompida no cofre");
  EXPECT_EQ(stored(), "ação");
}

TEST_F(VpnKeyKeyringTest, FirstUsesAtOnceStoreOneKey) {
  // Six threads start on an empty store; all of them must end up with the same key, so only one
  // creation may be stored.
  constexpr int CALLERS = 6;
  std::vector<std::vector<std::uint8_t>> keys(CALLERS);
  std::vector<std::thread> callers;
  for (int i = 0; i < CALLERS; ++i) {
    callers.emplace_back([&, i] {
      auto key = load_or_create_vpn_key(*store_);
      if (key) keys[i] = bytes_of(*key);
    });
  }
  for (std::thread& caller : callers) caller.join();
  // A failed thread leaves its slot empty; checking for 32 bytes in slot 0 catches a failure there
  // before the comparisons.
  ASSERT_EQ(keys[0].size(), 32u);
  for (const auto& key : keys) EXPECT_EQ(key, keys[0]);
  auto kept = load_or_create_vpn_key(*store_);
  ASSERT_TRUE(kept);
  EXPECT_EQ(bytes_of(*kept), keys[0]);
}

}  // namespace
}  // namespace nuvra::main
