/*
 * Checks the format against known digests, and checks that the stored start-script hash still
 * matches its script text.
 */
#include "webview/assets/embed/hash_source.h"

#include <gtest/gtest.h>

#include "webview/assets/page_csp.h"

namespace nuvra::webview::embed {
namespace {

TEST(HashSource, Sha256InStandardBase64WithQuotes) {
  // FIPS 180-2 vectors, Base64-encoded.
  EXPECT_EQ(sha256_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(sha256_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(HashSource, StartScriptConstantMatchesItsText) {
  // Fails if START_SCRIPT is edited without recomputing the constant.
  EXPECT_EQ(sha256_hash_source(START_SCRIPT), START_SCRIPT_HASH_SOURCE);
}

}  // namespace
}  // namespace nuvra::webview::embed
