// The signature rule against signatures made at test time by the real minisign.
#include "update/minisign.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "rig/ci.h"
#include "rig/temp_folder.h"
#include "update/minisign_tool.h"
#include "update/signature_check.h"

namespace nuvra::update {
namespace {

namespace fs = std::filesystem;
using update_test::base64;
using update_test::MinisignKey;

// Signs a generated file with two fresh minisign keys kept in separate folders, so a signature
// from one key can be checked against the other key's public key.
class SignatureCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A non-empty reason means the minisign tool cannot run; the rig macro then skips or fails the
    // test.
    if (const std::string why = update_test::missing_minisign(); !why.empty()) {
      NUVRA_RIG_SKIP_OR_FAIL(why);
    }
    // Stops before keys or files would be written under an empty path.
    ASSERT_FALSE(folder_.empty());
    fs::create_directories(folder_ / "a");
    fs::create_directories(folder_ / "b");
    key_ = MinisignKey::make(folder_ / "a");
    other_key_ = MinisignKey::make(folder_ / "b");
    ASSERT_TRUE(key_ && other_key_);
    // Larger than one download block, so the check sees several runs.
    file_ = "MZ" + std::string(DownloadBuffer::BLOCK_BYTES + 12345, '\x90');
    // Every 4093rd byte takes the low byte of its offset, so the content is not one repeated byte.
    for (std::size_t i = 0; i < file_.size(); i += 4093) file_[i] = static_cast<char>(i);
    std::ofstream(folder_ / "setup.exe", std::ios::binary) << file_;
  }

  // legacy selects the "Ed" algorithm, which signs the whole file rather than its digest.
  std::string sign(const std::string& comment, bool legacy = false) {
    return key_->sign(folder_ / "setup.exe", comment, legacy);
  }

  // Feeds `file` in uneven pieces, as a download delivers it; the failure, if the check
  // fails.
  std::optional<UpdateFailure> check(const std::string& key, const std::string& signature,
                                     const std::string& version, std::string file,
                                     bool version_required = true) {
    // A bad version text is reported, but the check still runs with a default version so its
    // result can still be compared.
    const auto offered_version = parse_release_version(version);
    if (!offered_version) ADD_FAILURE() << "not a version: " << version;
    SignatureCheck check(key, signature, offered_version.value_or(ReleaseVersion{}),
                         version_required);
    DownloadBuffer buffer;
    // Piece sizes grow as 1, 10, 37, 118, 361 and so on (times three plus seven), and the last is
    // cut short at the end of the file, so pieces straddle block boundaries unevenly.
    std::size_t at = 0, piece = 1;
    while (at < file.size()) {
      const std::size_t size = std::min(piece, file.size() - at);
      const std::span bytes(reinterpret_cast<const std::uint8_t*>(file.data() + at), size);
      // The same bytes go to the buffer, which the legacy algorithm reads whole, and to the
      // running digest.
      buffer.append(bytes);
      check.add(bytes);
      at += size;
      piece = piece * 3 + 7;
    }
    const auto verified = check.finish(buffer);
    // An Ok status maps to nullopt, so callers compare straight against the expected failure.
    if (verified) return std::nullopt;
    return verified.error();
  }

  rig::TempFolder temp_{"nuvra-minisign"};
  const fs::path& folder_ = temp_.path();
  std::optional<MinisignKey> key_, other_key_;
  std::string file_;
};

// For both algorithms, the genuine file passes. Flipping the lowest bit of the first, middle or
// last byte fails, dropping the last byte fails, and the other key fails.
TEST_F(SignatureCheckTest, BothAlgorithmsVerifyAndAnyChangedByteFails) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
    const std::string signature = sign("version:2.0.91", legacy);
    ASSERT_FALSE(signature.empty());
    const std::string key = key_->public_key_setting();
    EXPECT_EQ(check(key, signature, "2.0.91", file_), std::nullopt);
    for (std::size_t at : {std::size_t{0}, file_.size() / 2, file_.size() - 1}) {
      std::string tampered = file_;
      tampered[at] ^= 0x01;
      EXPECT_EQ(check(key, signature, "2.0.91", tampered), UpdateFailure::signature_invalid) << at;
    }
    EXPECT_EQ(check(key, signature, "2.0.91", file_.substr(0, file_.size() - 1)),
              UpdateFailure::signature_invalid);
    // The public key from the other folder must not accept this signature.
    EXPECT_EQ(check(other_key_->public_key_setting(), signature, "2.0.91", file_),
              UpdateFailure::signature_invalid);
  }
}

TEST_F(SignatureCheckTest, TheTrustedCommentMustNameTheManifestsVersion) {
  struct Row {
    const char* comment;
    const char* manifest_version;
    std::optional<UpdateFailure> expected;
  };
  // One leading "v" is ignored on either side, and the field may sit anywhere among the
  // tab-separated fields. A space after the colon, a second "v", a suffix, a capital "V" or text
  // before "version:" all fail to match.
  const Row rows[] = {
      {"version:2.0.91", "2.0.91", std::nullopt},
      {"version:v2.0.91", "2.0.91", std::nullopt},
      {"version:2.0.91", "v2.0.91", std::nullopt},
      {"timestamp:1700000000\tfile:setup.exe\tversion:2.0.91", "2.0.91", std::nullopt},
      {"version:2.0.91", "2.0.92", UpdateFailure::signature_other_version},
      {"version:2.0.91-rc.1", "2.0.91", UpdateFailure::signature_other_version},
      {"version: 2.0.91", "2.0.91", UpdateFailure::signature_other_version},
      {"version:vv2.0.91", "2.0.91", UpdateFailure::signature_other_version},
      {"timestamp:1700000000\tfile:setup.exe", "2.0.91", UpdateFailure::signature_without_version},
      {"the version:2.0.91", "2.0.91", UpdateFailure::signature_without_version},
      {"Version:2.0.91", "2.0.91", UpdateFailure::signature_without_version},
  };
  const std::string key = key_->public_key_setting();
  for (const Row& row : rows) {
    const std::string signature = sign(row.comment);
    ASSERT_FALSE(signature.empty()) << row.comment;
    EXPECT_EQ(check(key, signature, row.manifest_version, file_), row.expected)
        << row.comment << " / " << row.manifest_version;
  }
}

// The configuration may waive the version field; a version that is named must still match.
TEST_F(SignatureCheckTest, AVersionFieldIsRequiredOnlyWhenTheConfigurationSaysSo) {
  const std::string key = key_->public_key_setting();
  // Both signatures are genuine; only their trusted comments differ.
  const std::string without = sign("timestamp:1700000000\tfile:setup.exe");
  const std::string other = sign("version:2.0.92");
  EXPECT_EQ(check(key, without, "2.0.91", file_, false), std::nullopt);
  EXPECT_EQ(check(key, without, "2.0.91", file_, true), UpdateFailure::signature_without_version);
  // Waiving the field does not waive the match: a named 2.0.92 still fails against 2.0.91.
  EXPECT_EQ(check(key, other, "2.0.91", file_, false), UpdateFailure::signature_other_version);
  std::string tampered = file_;
  tampered[7] ^= 0x01;
  // Even with the version waived, a changed byte fails the signature itself.
  EXPECT_EQ(check(key, without, "2.0.91", tampered, false), UpdateFailure::signature_invalid);
}

TEST_F(SignatureCheckTest, SignatureFilesWithCarriageReturnLineEndsVerify) {
  const std::string text = *decode_base64_text(sign("version:2.0.91"));
  std::string crlf;
  // A carriage return is put before every newline, and the result is encoded as Base64 again.
  for (const char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // Confirms the decoded file ended in a newline, so its last line gets a carriage return too.
  ASSERT_TRUE(crlf.ends_with("\r\n"));
  const std::string key = key_->public_key_setting();
  EXPECT_EQ(check(key, base64(crlf), "2.0.91", file_), std::nullopt);
  // Cut after the last "\r": the last line still ends in it.
  EXPECT_EQ(check(key, base64(crlf.substr(0, crlf.size() - 1)), "2.0.91", file_), std::nullopt);
  // With two carriage returns ending the last line, the signature is no longer accepted.
  EXPECT_EQ(check(key, base64(crlf.substr(0, crlf.size() - 1) + "\r"), "2.0.91", file_),
            UpdateFailure::signature_invalid);
}

TEST_F(SignatureCheckTest, AnEditedTrustedCommentFailsTheGlobalSignature) {
  const std::string text = *decode_base64_text(sign("version:2.0.91"));
  std::string edited = text;
  // 14 is the length of "version:2.0.91". The edit keeps the file's shape and makes the version
  // match the offer, so only the global signature can reject it.
  edited.replace(edited.find("version:2.0.91"), 14, "version:2.0.92");
  EXPECT_EQ(check(key_->public_key_setting(), base64(edited), "2.0.92", file_),
            UpdateFailure::signature_invalid);
}

// Encoding failures come only from the Base64 or UTF-8 decode of the signature text; everything
// else, including a key that cannot be read, is signature_invalid.
TEST_F(SignatureCheckTest, UnreadableSignaturesAndKeysFailAfterTheDownload) {
  const std::string good = sign("version:2.0.91");
  const std::string text = *decode_base64_text(good);
  const std::string key = key_->public_key_setting();
  std::string other_tag = text;  // "ED" becomes "EX" inside the first Base64 line
  {
    // start and end bound the second line: the Base64 of the tag, the key id and the signature.
    const std::size_t start = other_tag.find('\n') + 1, end = other_tag.find('\n', start);
    auto bytes = *decode_base64_text(other_tag.substr(start, end - start));
    // Index 1 is the second byte of the two-byte algorithm tag.
    bytes[1] = 'X';
    other_tag.replace(start, end - start, base64(bytes));
  }
  struct Row {
    std::string name, key, signature;
    UpdateFailure expected;
  };
  // For "three lines", rfind from two bytes before the end skips the final newline and cuts before
  // the last line.
  const std::vector<Row> rows = {
      {"not Base64", key, "not base64!", UpdateFailure::signature_encoding},
      {"Base64 with a line break", key, good.substr(0, 20) + "\n" + good.substr(20),
       UpdateFailure::signature_encoding},
      {"not UTF-8", key, base64("untrusted comment: \xff\n"), UpdateFailure::signature_encoding},
      {"not a signature file", key, base64("hello"), UpdateFailure::signature_invalid},
      {"three lines", key, base64(text.substr(0, text.rfind('\n', text.size() - 2))),
       UpdateFailure::signature_invalid},
      {"unknown algorithm", key, base64(other_tag), UpdateFailure::signature_invalid},
      {"empty", key, "", UpdateFailure::signature_invalid},
      {"key not Base64", "%%%", good, UpdateFailure::signature_invalid},
      {"key of one line", base64("RWQ"), good, UpdateFailure::signature_invalid},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(check(row.key, row.signature, "2.0.91", file_), row.expected) << row.name;
  }
}

TEST(Minisign, ReadsTheShippedPublicKeySetting) {
  // The key the releases are signed with, as the build settings hold it.
  const auto text = decode_base64_text(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjcyQzIzNTg2QUU5RDMwMwpSV1FEMCtscVdD"
      "TXNKNjBORFZZd2VhRlpDdXVYajA3bzZBQVZsRlB1dEVNM0FUdVlDSlhVaVRqdAo=");
  ASSERT_TRUE(text);
  const auto key = minisign::parse_public_key(*text);
  ASSERT_TRUE(key);
  // Minisign prints key ids as the little-endian number: 272C23586AE9D303.
  const std::array<std::uint8_t, 8> id = {0x03, 0xD3, 0xE9, 0x6A, 0x58, 0x23, 0x2C, 0x27};
  EXPECT_EQ(key->key_id, id);
}

}  // namespace
}  // namespace nuvra::update
