/*
 * Tests the system credential store against the real Credential Manager. Each test writes records
 * under target names unique to this process. It reads them back through the store, or directly
 * with CredReadW to check the stored fields. TearDown removes every name a test wrote. A separate
 * table test checks the texts credential_error gives for each error code.
 */
#include "platform/credential_store.h"

#include <windows.h>
// wincred.h needs the types of windows.h first.
#include <gtest/gtest.h>
#include <wincred.h>

#include <string>
#include <vector>

#include "platform/windows/credential_store.h"

namespace nuvra::platform {
namespace {

// Target names unique to this run, so parallel runs in one prefix never meet.
std::string target(std::string_view key) {
  // The key blob0 in process 4321 becomes blob0.4321.test.nuvratv.
  return std::string(key) + "." + std::to_string(GetCurrentProcessId()) + ".test.nuvratv";
}

// Each UTF-16 code unit becomes two bytes, low byte first: u"a" gives {0x61, 0x00}. A character
// outside the basic plane arrives as a surrogate pair and so gives four bytes.
std::vector<std::uint8_t> utf16le(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

class CredentialStoreTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Results are discarded: a record already removed by the test makes remove report false, and
    // that must not fail teardown.
    for (const std::string& name : written_) (void)store_->remove(name);
  }

  void write(const std::string& name, std::span<const std::uint8_t> blob) {
    // The name is recorded before writing, so teardown still tries to remove it when the write
    // assertion below fails and returns early.
    written_.push_back(name);
    const std::string user = "user-" + name;
    const CredentialRecord record{name, user, "test comment", blob};
    const Status written = store_->write(record);
    ASSERT_TRUE(written.ok()) << name << ": " << written.error();
  }

  // A failed read and a missing record both add a test failure and give an empty vector, so
  // callers only compare bytes.
  std::vector<std::uint8_t> read(const std::string& name) {
    auto result = store_->read(name);
    if (!result.ok()) {
      ADD_FAILURE() << "read failed: " << result.error();
      return {};
    }
    if (!result->has_value()) {
      ADD_FAILURE() << "read found no record";
      return {};
    }
    const auto bytes = (*result)->bytes();
    return {bytes.begin(), bytes.end()};
  }

  std::unique_ptr<CredentialStore> store_ = make_system_credential_store();
  std::vector<std::string> written_;
};

TEST_F(CredentialStoreTest, BlobsRoundTripByteForByte) {
  const std::vector<std::vector<std::uint8_t>> blobs = {
      {},  // an empty value: a blob of 0 bytes
      utf16le(u"refresh-token"),
      utf16le(u"ação, café, 日本, \U0001F600"),  // stored as UTF-16, not UTF-8
      std::vector<std::uint8_t>(2560, 0x41),     // the largest blob Windows allows
      {0x61, 0x00, 0x62},                        // odd length: the store keeps it as written
  };
  // Each blob gets its own target, blob0 to blob4, so one failed round trip does not hide the
  // others.
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    const std::string name = target("blob" + std::to_string(i));
    write(name, blobs[i]);
    EXPECT_EQ(read(name), blobs[i]) << i;
  }
}

TEST_F(CredentialStoreTest, RecordHasTheDocumentedShape) {
  const std::string name = target("shape");
  const auto blob = utf16le(u"valor");
  write(name, blob);
  // Widening byte by byte is enough here because every name from target is ASCII.
  std::wstring wide_name(name.begin(), name.end());
  PCREDENTIALW credential = nullptr;
  ASSERT_TRUE(CredReadW(wide_name.c_str(), CRED_TYPE_GENERIC, 0, &credential));
  EXPECT_EQ(credential->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(credential->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_EQ(std::wstring(credential->UserName), L"user-" + wide_name);
  EXPECT_EQ(std::wstring(credential->Comment), L"test comment");
  EXPECT_EQ(credential->CredentialBlobSize, blob.size());
  CredFree(credential);
}

TEST_F(CredentialStoreTest, WriteReplacesAndRemoveForgets) {
  const std::string name = target("replace");
  write(name, utf16le(u"first"));
  // Writing again under the same target replaces the first record instead of failing or adding a
  // second one.
  write(name, utf16le(u"second"));
  EXPECT_EQ(read(name), utf16le(u"second"));

  const auto removed = store_->remove(name);
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_TRUE(*removed);
  const auto absent = store_->read(name);
  ASSERT_TRUE(absent.ok()) << absent.error();
  EXPECT_FALSE(absent->has_value());
  // Removing a target that is already gone is a success with false, not an error.
  const auto removed_again = store_->remove(name);
  ASSERT_TRUE(removed_again.ok()) << removed_again.error();
  EXPECT_FALSE(*removed_again);
}

// ERROR_NOT_FOUND means "no record" only to read and remove; anywhere else it is a failure
// like any other, named as the Credential Manager names it.
TEST(CredentialError, CodesBecomeTextsOfTheirClass) {
  const struct {
    DWORD code;
    std::string text;
  } rows[] = {
      {ERROR_NO_SUCH_LOGON_SESSION,
       "armazenamento seguro inacessível: ERROR_NO_SUCH_LOGON_SESSION"},
      {ERROR_NOT_FOUND, "falha no armazenamento seguro: ERROR_NOT_FOUND"},
      {ERROR_BAD_USERNAME, "falha no armazenamento seguro: ERROR_BAD_USERNAME"},
      {ERROR_INVALID_FLAGS, "falha no armazenamento seguro: ERROR_INVALID_FLAGS"},
      {ERROR_INVALID_PARAMETER, "falha no armazenamento seguro: ERROR_INVALID_PARAMETER"},
      {ERROR_ACCESS_DENIED, "falha no armazenamento seguro: Windows error 5"},
  };
  // The code is streamed on failure so the mismatching row can be told apart.
  for (const auto& row : rows) {
    EXPECT_EQ(windows::credential_error(row.code).text, row.text) << row.code;
  }
}

}  // namespace
}  // namespace nuvra::platform
