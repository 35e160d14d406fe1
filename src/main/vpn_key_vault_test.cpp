/*
 * Tests load_or_create_vpn_key against fake credential stores, reading the raw record back by
 * treating it as UTF-16LE text whose characters are all ASCII. The tests cover five cases: a first
 * use stores a clamped key that later calls return; stored keys come back unchanged and corrupt
 * ones are refused without repair; generator and store failures store nothing; a failed write is
 * retried on the next call; and callers racing on first use all get one key.
 */
#include "main/vpn_key_vault.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "secure/fake_credential_store.h"

namespace nuvra::main {
namespace {

// The record name every test reads and writes; it begins with VPN_KEY_NAME.
constexpr const char* TARGET = "nuvra.vpn.wg.one.nuvratv.desktop";

// Widens each ASCII character to two bytes, the character and then a zero, so "ab" becomes 61 00
// 62 00 in hex; it is only right for ASCII input.
std::vector<std::uint8_t> utf16le(std::string_view ascii) {
  std::vector<std::uint8_t> bytes;
  for (char c : ascii) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  return bytes;
}

std::string stored_text(const testing::FakeCredentialStore& store) {
  const auto stored = store.stored(TARGET);
  if (!stored) return "<none>";
  std::string text;
  // The i + 1 < size bound skips a lone trailing byte rather than reading past the blob.
  for (std::size_t i = 0; i + 1 < stored->blob.size(); i += 2) {
    text.push_back(static_cast<char>(stored->blob[i]));
  }
  return text;
}

std::vector<std::uint8_t> bytes_of(const wg::SecretKey& key) {
  return {key.bytes().begin(), key.bytes().end()};
}

TEST(VpnKeyVault, FirstUseStoresAClampedKeyThatLaterUsesReturn) {
  testing::FakeCredentialStore store;
  auto first = load_or_create_vpn_key(store);
  ASSERT_TRUE(first) << first.error();
  const std::string text = stored_text(store);
  ASSERT_EQ(text.size(), 44u);
  EXPECT_EQ(text.back(), '=');
  const auto decoded = decode_base64(text);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, bytes_of(*first));
  EXPECT_EQ((*decoded)[0] % 8, 0);
  EXPECT_GE((*decoded)[31], 0x40);
  EXPECT_LE((*decoded)[31], 0x7F);

  // A second load must cost exactly one store call, so a key that is already stored is read but
  // never rewritten.
  const int calls = store.calls();
  auto second = load_or_create_vpn_key(store);
  ASSERT_TRUE(second);
  EXPECT_EQ(bytes_of(*second), bytes_of(*first));
  EXPECT_EQ(store.calls(), calls + 1);  // one read, nothing written
}

// Whitespace around the text is accepted, but the decoded bytes must be exactly 32 with canonical
// padding. In the "stray bits" row, '9' differs from '8' only in the two bits past the 256th, and
// those bits must be zero.
TEST(VpnKeyVault, StoredKeysAreUsedAsStoredAndCorruptOnesRefused) {
  // 32 bytes of 0xFF: not clamped, and must come back so.
  const std::string unclamped = "//////////////////////////////////////////8=";
  const struct {
    std::string stored;
    bool valid;
  } rows[] = {
      {unclamped, true},
      {"  " + unclamped + "\r\n", true},
      {"\t" + unclamped + "\n", true},
      {unclamped.substr(0, 43), false},                             // padding missing
      {"//////////////////////////////////////////8", false},       // 43 without "="
      {"/////////////////////////////////////////w==", false},      // 31 bytes
      {"//////////////////////////////////////////////8=", false},  // 35 bytes
      {"//////////////////////////////////////////9=", false},      // stray bits
      {"not a key", false},
      {"", false},
  };
  // Each row gets a fresh store, so no row sees another row's record.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    testing::FakeCredentialStore store;
    store.put_blob(TARGET, utf16le(row.stored));
    auto key = load_or_create_vpn_key(store);
    if (row.valid) {
      ASSERT_TRUE(key) << key.error();
      EXPECT_EQ(bytes_of(*key), std::vector<std::uint8_t>(32, 0xFF));
    } else {
      ASSERT_FALSE(key);
      EXPECT_EQ(key.error(), "chave da VPN corrompida no cofre");
    }
    // Valid records padded with whitespace are not rewritten either; the record stays byte for
    // byte as put.
    EXPECT_EQ(stored_text(store), row.stored);  // never repaired
  }
}

// The generator writes a byte before failing, so the test also shows that partly filled key bytes
// never reach the store.
TEST(VpnKeyVault, GeneratorAndStoreFailuresStoreNothing) {
  testing::FakeCredentialStore store;
  auto key = load_or_create_vpn_key(store, [](std::span<std::uint8_t> out) -> Status {
    out[0] = 1;
    return Error{"sem entropia"};
  });
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "gerador do SO: sem entropia");
  EXPECT_EQ(stored_text(store), "<none>");

  // With the store failing, its own error text is returned unchanged.
  store.fail_with(platform::credential_unreachable("locked"));
  key = load_or_create_vpn_key(store);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "armazenamento seguro inacessível: locked");
}

// The fake store with slow reads and failing writes on demand.
class ScriptedStore final : public platform::CredentialStore {
 public:
  // The real store behind the scripted delays and failures; tests inspect it directly.
  testing::FakeCredentialStore inner;
  // Widens the read-then-write window so concurrent callers overlap.
  std::chrono::milliseconds read_delay{0};
  std::atomic<int> failing_writes{0};

  Result<std::optional<platform::SecretBytes>> read(std::string_view target) override {
    std::this_thread::sleep_for(read_delay);
    return inner.read(target);
  }
  Status write(const platform::CredentialRecord& record) override {
    // fetch_sub returns the old count, so a count of 1 fails exactly the first write; later calls
    // drive it to 0, −1, … and pass through.
    if (failing_writes.fetch_sub(1) > 0) return platform::credential_failure("disco cheio");
    return inner.write(record);
  }
  Result<bool> remove(std::string_view target) override { return inner.remove(target); }
};

// A failed write leaves no record, so the next call has nothing to read and generates and stores a
// new key.
TEST(VpnKeyVault, AFailedWriteIsTheErrorAndTheNextCallTriesAgain) {
  ScriptedStore store;
  store.failing_writes = 1;
  auto key = load_or_create_vpn_key(store);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "falha no armazenamento seguro: disco cheio");
  EXPECT_EQ(stored_text(store.inner), "<none>");
  ASSERT_TRUE(load_or_create_vpn_key(store));
  EXPECT_EQ(stored_text(store.inner).size(), 44u);
}

// Without serialised calls, each of the six threads would read an empty store and write its own
// key. The test requires every key to match the first, and the stored record to decode to that
// same key. The size check on keys[0] also proves that the first caller succeeded.
TEST(VpnKeyVault, FirstUsesAtOnceAgreeOnOneKey) {
  // Slow reads make every caller overlap the others' read-then-write.
  ScriptedStore store;
  store.read_delay = std::chrono::milliseconds(30);
  constexpr int CALLERS = 6;
  std::vector<std::vector<std::uint8_t>> keys(CALLERS);
  std::vector<std::thread> callers;
  for (int i = 0; i < CALLERS; ++i) {
    // Each thread writes only its own slot of the pre-sized vector, so no thread reallocates it.
    callers.emplace_back([&, i] {
      auto key = load_or_create_vpn_key(store);
      if (key) keys[i] = bytes_of(*key);
    });
  }
  for (std::thread& caller : callers) caller.join();
  ASSERT_EQ(keys[0].size(), 32u);
  for (const auto& key : keys) EXPECT_EQ(key, keys[0]);
  EXPECT_EQ(*decode_base64(stored_text(store.inner)), keys[0]);
}

}  // namespace
}  // namespace nuvra::main
