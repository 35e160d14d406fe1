/*
 * Drives read_manifest through table rows of bodies and expected outcomes, then refuses hostile
 * sizes and depths, and checks the origin rule on addresses exactly as read_manifest normalises
 * them.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "update/origin.h"

namespace nuvra::update {
namespace {

// Every row is judged against a running version of 2.0.90.
const ReleaseVersion RUNNING = *parse_release_version("2.0.90");

// Turns each outcome into one string (failure number and code word, "no update" or the offer's
// fields), so a row needs a single comparison and a mismatch prints all of it.
std::string describe(const ManifestReading& reading) {
  if (!reading) {
    return "failure " + std::to_string(static_cast<int>(reading.error())) + " (" +
           std::string(update_error_code(reading.error())) + ")";
  }
  if (!*reading) return "no update";
  const UpdateOffer& offer = **reading;
  return "offer " + offer.version.text() + " " + offer.url + " " + offer.signature;
}

TEST(ReadManifest, ReadsBothShapesAndKeepsOnlyNewerVersions) {
  struct Row {
    const char* body;
    std::string expected;
  };
  // Expects manifest_unreadable to carry the code word "rede" and the other failures listed here
  // "falha".
  const std::string rede =
      "failure " + std::to_string(int(UpdateFailure::manifest_unreadable)) + " (rede)";
  auto falha = [](UpdateFailure failure) {
    return "failure " + std::to_string(int(failure)) + " (falha)";
  };
  const Row rows[] = {
      {R"({"version":"2.0.91","notes":"n","pub_date":"2026-01-01T00:00:00Z",
           "platforms":{"linux-x86_64":{"url":"https://x/l","signature":"L"},
                        "windows-x86_64":{"url":"https://nuvratv.one/download/a.exe","signature":"S"}}})",
       "offer 2.0.91 https://nuvratv.one/download/a.exe S"},
      {R"({"version":"v2.0.91","url":"https://nuvratv.one/download/a.exe","signature":"S"})",
       "offer 2.0.91 https://nuvratv.one/download/a.exe S"},
      // Top-level fields win over platforms, as an address of the whole release.
      {R"({"version":"2.0.91","url":"https://nuvratv.one/download/top","signature":"T",
           "platforms":{"windows-x86_64":{"url":"https://nuvratv.one/download/p","signature":"P"}}})",
       "offer 2.0.91 https://nuvratv.one/download/top T"},
      {R"({"version":"2.0.90","url":"https://nuvratv.one/download/a","signature":"S"})",
       "no update"},
      {R"({"version":"2.0.89","url":"https://nuvratv.one/download/a","signature":"S"})",
       "no update"},
      {R"({"version":"2.0.90-rc.9","url":"https://nuvratv.one/download/a","signature":"S"})",
       "no update"},
      {R"({"version":"2.0.90+rebuild","url":"https://nuvratv.one/download/a","signature":"S"})",
       "no update"},
      {R"({"version":"2.0.91-rc.1","url":"https://nuvratv.one/download/a","signature":"S"})",
       "offer 2.0.91-rc.1 https://nuvratv.one/download/a S"},
      // Not newer: the rest of the manifest is not looked at, not even for this platform.
      {R"({"version":"2.0.90","url":"::","signature":"S"})", "no update"},
      {R"({"version":"2.0.90","platforms":{"linux-x86_64":{"url":"https://x/l","signature":"L"}}})",
       "no update"},
      {R"({"version":"2.0.89","platforms":{}})", "no update"},
      {R"({"version":"2.0.90"})", "no update"},
      // Normalised as the URL parser writes it.
      {R"({"version":"2.0.91","url":"  HTTPS://NUVRATV.ONE:443/download/./a b\t.exe#x ","signature":"S"})",
       "offer 2.0.91 https://nuvratv.one/download/a%20b.exe#x S"},
      {R"({"version":"2.0.91","platforms":{"linux-x86_64":{"url":"https://x/l","signature":"L"}}})",
       falha(UpdateFailure::no_platform_entry)},
      {R"({"version":"2.0.91","platforms":{}})", falha(UpdateFailure::no_platform_entry)},
      {R"({"version":"2.0.91.1","url":"https://nuvratv.one/download/a","signature":"S"})",
       falha(UpdateFailure::unparsable_version)},
      {R"({"version":"2.0.91","url":"https://nuvratv.one:99999/download/a","signature":"S"})",
       falha(UpdateFailure::unparsable_url)},
      {R"({"version":"2.0.91","url":"no scheme","signature":"S"})",
       falha(UpdateFailure::unparsable_url)},
      {R"({"version":"2.0.91"})", rede},
      {R"({"version":2,"url":"https://nuvratv.one/download/a","signature":"S"})", rede},
      {R"({"version":"2.0.91","url":"https://nuvratv.one/download/a","signature":7})", rede},
      {R"({"version":"2.0.91","platforms":[]})", rede},
      {R"({"version":"2.0.91","platforms":{"windows-x86_64":"https://x"}})", rede},
      {R"({"version":"2.0.91","platforms":{"windows-x86_64":{"url":"https://x"}}})", rede},
      {R"(["version","2.0.91"])", rede},
      {R"({"version":"2.0.91",)", rede},
      {"", rede},
      {"\xff\xfe{}", rede},
      {R"({"version":"2.0.91","url":"https://nuvratv.one/download/\u0000a","signature":"S"})",
       "offer 2.0.91 https://nuvratv.one/download/%00a S"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(describe(read_manifest(row.body, RUNNING)), row.expected) << row.body;
}

TEST(ReadManifest, HostileSizesAndDepthsAreRefusedWithoutHarm) {
  // 800000 bytes is under the 1 MiB limit, so this nesting reaches the parser and has to be
  // refused there as unreadable.
  const std::string deep = std::string(400000, '[') + std::string(400000, ']');
  EXPECT_EQ(describe(read_manifest(deep, RUNNING)),
            "failure " + std::to_string(int(UpdateFailure::manifest_unreadable)) + " (rede)");
  std::string huge = R"({"version":"2.0.91","url":"https://nuvratv.one/download/a","signature":")";
  // Prefix plus 1048576 letters plus two characters exceeds MAX_MANIFEST_BYTES, so the size check
  // refuses it before parsing.
  huge += std::string(MAX_MANIFEST_BYTES, 'A') + "\"}";
  EXPECT_EQ(describe(read_manifest(huge, RUNNING)),
            "failure " + std::to_string(int(UpdateFailure::manifest_unreadable)) + " (rede)");
}

TEST(OriginRule, OnlyTheDownloadSitesDownloadFolderOverHttps) {
  const std::string prefix = update_url_prefix("nuvratv.one");
  EXPECT_EQ(prefix, "https://nuvratv.one/download/");
  EXPECT_EQ(prefix.size(), 29u);
  struct Row {
    const char* url;
    bool passes;
  };
  // Uppercase scheme and host and the default port 443 normalise to the prefix and pass;
  // "/download/../x" normalises to "/x" and fails; path case, http, other ports, user info,
  // lookalike hosts, subdomains and a prefix hidden in the query all fail.
  const Row rows[] = {
      {"https://nuvratv.one/download/NUVRA_2.0.91_x64-setup.exe", true},
      {"HTTPS://NuvraTV.one/download/x.msi", true},
      {"https://nuvratv.one:443/download/x", true},
      {"https://nuvratv.one/download/", true},
      {"https://nuvratv.one/download/../x", false},
      {"https://nuvratv.one/download", false},
      {"https://nuvratv.one/downloads/x", false},
      {"https://nuvratv.one/Download/x", false},
      {"https://nuvratv.one/x/download/x", false},
      {"http://nuvratv.one/download/x", false},
      {"https://nuvratv.one:8443/download/x", false},
      {"https://user:pw@nuvratv.one/download/x", false},
      {"https://nuvratv.one@evil.test/download/x", false},
      {"https://nuvratv.one.evil.test/download/x", false},
      {"https://evil.test/download/x?https://nuvratv.one/download/", false},
      {"https://cdn.nuvratv.one/download/x", false},
  };
  for (const Row& row : rows) {
    const std::string body =
        std::string(R"({"version":"2.0.91","signature":"S","url":")") + row.url + "\"}";
    const auto reading = read_manifest(body, RUNNING);
    // Each row must first be read as an offer, so every address here has to be parsable.
    ASSERT_TRUE(reading && *reading) << row.url;
    const UpdateOffer* offer = &**reading;
    EXPECT_EQ(passes_origin_rule(offer->url, prefix), row.passes)
        << row.url << " -> " << offer->url;
  }
}

}  // namespace
}  // namespace nuvra::update
