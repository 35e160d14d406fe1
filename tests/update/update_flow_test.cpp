// update_install's body against a real HTTPS update server in a network namespace: a CA
// and a server certificate made at test time (trusted through the client settings only),
// updates signed at test time with minisign in both algorithms, and a recording installer
// start. The driver runs in the client namespace with a temporary directory of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "rig/ci.h"
#include "update/event_checks.h"
#include "update/update_rig.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using nuvra::update_test::check_events;
using nuvra::update_test::UPDATE_DOWNLOADS;

// The slow cases run against shortened time-outs.
constexpr const char* READ_MS = "1500";
constexpr const char* CHECK_MS = "2000";

bool run_ok(const std::vector<std::string>& argv) {
  return nuvra::rig::run_command(argv).exit_code == 0;
}

class UpdateFlowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { rig_ = nuvra::update_test::UpdateRig::start(why_not_).release(); }

  static void TearDownTestSuite() {
    delete rig_;
    rig_ = nullptr;
  }

  void SetUp() override {
    if (rig_ == nullptr) {
      NUVRA_RIG_SKIP_OR_FAIL(why_not_);
    }
  }

  struct Run {
    json report;
    fs::path temp;
    std::vector<std::string> requests;
    // Paths of everything left in the temporary directory, relative to it.
    std::vector<std::string> left() const {
      std::vector<std::string> found;
      for (const auto& entry : fs::recursive_directory_iterator(temp)) {
        found.push_back(fs::relative(entry.path(), temp).string());
      }
      std::sort(found.begin(), found.end());
      return found;
    }
  };

  // Runs the driver against the manifest `name` in a fresh temporary directory.
  static Run update(const std::string& name, std::vector<std::string> extra = {},
                    std::vector<std::string> environment = {}) {
    Run run;
    run.temp = rig_->root() / ("tmp-" + std::to_string(++runs_));
    fs::create_directories(run.temp);
    rig_->clear_requests();
    std::vector<std::string> argv = {"env", "TMPDIR=" + run.temp.string()};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(NUVRA_UPDATE_DRIVER);
    for (std::string& arg : rig_->driver_args(name)) argv.push_back(std::move(arg));
    argv.insert(argv.end(), {"--read-ms", READ_MS, "--check-ms", CHECK_MS});
    argv.insert(argv.end(), extra.begin(), extra.end());
    const auto result = rig_->client().run(argv);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    run.report = json::parse(result.output, nullptr, false);
    EXPECT_TRUE(run.report.is_object()) << result.output;
    run.requests = rig_->requests();
    return run;
  }

  static std::string publish(const std::string& name, const std::string& content,
                             const std::string& comment = "version:2.0.91", bool legacy = false,
                             const nuvra::update_test::MinisignKey* signer = nullptr) {
    return rig_->publish(name, content, comment, legacy, signer);
  }
  static void manifest(const std::string& name, const std::string& status_line,
                       const std::string& body) {
    rig_->manifest(name, status_line, body);
  }
  static void offer(const std::string& name, const std::string& version, const std::string& url,
                    const std::string& signature) {
    rig_->offer(name, version, url, signature);
  }

  static inline nuvra::update_test::UpdateRig* rig_ = nullptr;
  static inline std::string why_not_;
  static inline int runs_ = 0;
};

std::string nsis_file(std::size_t size) {
  std::string file = "MZ";
  for (std::size_t i = 2; i < size; ++i) file += static_cast<char>((i * 31) ^ (i >> 9));
  return file;
}

TEST_F(UpdateFlowTest, AnNsisUpdateEndsInTheInstallerStartAndAnExitWithZero) {
  const std::string file = nsis_file(300000);
  offer("nsis", "2.0.91", std::string(UPDATE_DOWNLOADS) + "setup.exe", publish("setup.exe", file));

  const Run run = update("nsis", {"--arg", "--from-shortcut", "--arg", "two words"});
  const json& report = run.report;
  EXPECT_TRUE(report["result"].is_null()) << report.dump();
  const auto downloads = check_events(report["events"], file.size(), true, true);
  EXPECT_GT(downloads.size(), 1u);
  EXPECT_EQ(report["before_exit"], 1);
  EXPECT_EQ(report["exits"], json::array({0}));
  ASSERT_EQ(report["launches"].size(), 1u);
  const std::string program = report["launches"][0]["program"];
  const auto left = run.left();
  ASSERT_EQ(left.size(), 2u) << report.dump();
  EXPECT_TRUE(left[0].starts_with("NUVRA-2.0.91-updater-")) << left[0];
  EXPECT_EQ(left[1], left[0] + "/NUVRA-2.0.91-installer.exe");
  EXPECT_EQ(program, (run.temp / left[1]).string());
  EXPECT_EQ(report["launches"][0]["arguments"],
            json::array({"/P", "/UPDATE", "/R", "/ARGS", "--from-shortcut", "two words"}));
  EXPECT_TRUE(report["launches"][0]["relaunch"].is_null());
  EXPECT_EQ(nuvra::update_test::read_file(program), file);

  ASSERT_EQ(run.requests.size(), 2u);
  EXPECT_EQ(run.requests[0],
            "https api.update.test /v1/device/desktop-update/nsis"
            "?target=windows-x86_64&current=2.0.90 accept=application/json");
  EXPECT_EQ(run.requests[1],
            "https dl.update.test /download/setup.exe accept=application/octet-stream");
}

TEST_F(UpdateFlowTest, AnMsiPackageSignedTheLegacyWayStartsThroughMsiexec) {
  std::string package = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  package += std::string(70000, '\x01');
  // The top-level shape of the manifest, a version written with "v", and a signature
  // that names the version without it.
  manifest("msi", "200",
           json{{"version", "v2.0.91"},
                {"url", std::string(UPDATE_DOWNLOADS) + "setup.msi"},
                {"signature", publish("setup.msi", package, "version:2.0.91", true)}}
               .dump());

  const Run run =
      update("msi", {"--arg", "two words", "--arg", "say \"hi\""}, {"SYSTEMROOT=C:\\Windows"});
  const json& report = run.report;
  EXPECT_TRUE(report["result"].is_null()) << report.dump();
  check_events(report["events"], package.size(), true, true);
  ASSERT_EQ(report["launches"].size(), 1u);
  EXPECT_EQ(report["launches"][0]["program"], "C:\\Windows\\System32\\msiexec.exe");
  const auto left = run.left();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(report["launches"][0]["arguments"],
            json::array({"/i", (run.temp / left[1]).string(), "/passive", "/promptrestart",
                         "AUTOLAUNCHAPP=True"}));
  EXPECT_EQ(report["launches"][0]["relaunch"],
            (json{{"name", "LAUNCHAPPARGS"}, {"arguments", {"two words", "say \"hi\""}}}));
  EXPECT_TRUE(left[1].ends_with("/NUVRA-2.0.91-installer.msi")) << left[1];
  EXPECT_EQ(report["exits"], json::array({0}));
}

TEST_F(UpdateFlowTest, FailedSignatureChecksWriteAndStartNothing) {
  const std::string file = nsis_file(50000);
  std::string tampered = file;
  tampered[tampered.size() / 2] ^= 0x20;
  struct Row {
    const char* name;
    std::string served;
    std::string signature;
    const char* manifest_version;
  };
  const std::vector<Row> rows = {
      {"tampered", tampered, publish("signed.exe", file), "2.0.91"},
      {"tampered-legacy", tampered, publish("signed.exe", file, "version:2.0.91", true), "2.0.91"},
      {"other-key", file, publish("signed.exe", file, "version:2.0.91", false, &rig_->other_key()),
       "2.0.91"},
      {"no-version", file, publish("signed.exe", file, "timestamp:1\tfile:setup.exe"), "2.0.91"},
      {"other-version", file, publish("signed.exe", file, "version:2.0.91"), "2.0.92"},
      {"not-base64", file, "###", "2.0.91"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::ofstream(rig_->root() / "download" / (std::string(row.name) + ".exe"), std::ios::binary)
        << row.served;
    offer(row.name, row.manifest_version, std::string(UPDATE_DOWNLOADS) + row.name + ".exe",
          row.signature);
    const Run run = update(row.name);
    EXPECT_EQ(run.report["result"], "assinatura");
    check_events(run.report["events"], row.served.size(), true, false);
    EXPECT_EQ(run.report["before_exit"], 0);
    EXPECT_TRUE(run.report["launches"].empty());
    EXPECT_TRUE(run.left().empty());
  }
}

TEST_F(UpdateFlowTest, NoUpdateAndForeignOriginsDownloadNothing) {
  const std::string signature = publish("setup.exe", nsis_file(1000));
  manifest("none", "204", "");
  // A 204 has no body, whatever length it announces; the server holds the connection, so
  // a client that waited for one would run into the check's time-out ("rede").
  manifest("none-announcing-much", "204 length=999999999999", "");
  offer("same", "2.0.90", std::string(UPDATE_DOWNLOADS) + "setup.exe", signature);
  offer("older", "v2.0.89", std::string(UPDATE_DOWNLOADS) + "setup.exe", signature);
  struct Row {
    const char* name;
    std::string url;
  };
  const std::vector<Row> foreign = {
      {"other-host", "https://other.update.test/download/setup.exe"},
      {"plain-http", "http://dl.update.test/download/setup.exe"},
      {"outside", "https://dl.update.test/files/setup.exe"},
      {"port", "https://dl.update.test:8443/download/setup.exe"},
      {"userinfo", "https://dl.update.test:443@other.update.test/download/setup.exe"},
      {"credentials", "https://user:secret@dl.update.test/download/setup.exe"},
  };
  for (const Row& row : foreign) offer(row.name, "2.0.91", row.url, signature);

  for (const char* name : {"none", "none-announcing-much", "same", "older"}) {
    const Run run = update(name);
    EXPECT_EQ(run.report["result"], "sem_atualizacao") << name;
    EXPECT_TRUE(run.report["events"].empty()) << name;
    EXPECT_EQ(run.requests.size(), 1u) << name;
  }
  for (const Row& row : foreign) {
    const Run run = update(row.name);
    EXPECT_EQ(run.report["result"], "origem") << row.name;
    EXPECT_TRUE(run.report["events"].empty()) << row.name;
    ASSERT_EQ(run.requests.size(), 1u) << row.name << ": the server saw a download request";
    EXPECT_TRUE(run.requests[0].starts_with("https api.update.test ")) << run.requests[0];
  }
}

TEST_F(UpdateFlowTest, DownloadsWithoutLengthEmptyOrNotAnInstaller) {
  const std::string file = nsis_file(100000);
  offer("nolength", "2.0.91", std::string(UPDATE_DOWNLOADS) + "setup.exe?mode=nolength",
        publish("setup.exe", file));
  Run run = update("nolength");
  EXPECT_TRUE(run.report["result"].is_null()) << run.report.dump();
  check_events(run.report["events"], file.size(), false, true);
  EXPECT_EQ(run.report["launches"].size(), 1u);

  // A zero-byte download: never installed, whether its signature matches or not.
  offer("empty-signed", "2.0.91", std::string(UPDATE_DOWNLOADS) + "empty", publish("empty", ""));
  run = update("empty-signed");
  EXPECT_EQ(run.report["result"], "formato");
  EXPECT_EQ(run.report["events"].dump(), R"([{"stage":"verify"},{"stage":"install"}])");
  offer("empty-unsigned", "2.0.91", std::string(UPDATE_DOWNLOADS) + "empty",
        publish("signed-other", file));
  run = update("empty-unsigned");
  EXPECT_EQ(run.report["result"], "assinatura");
  EXPECT_EQ(run.report["events"].dump(), R"([{"stage":"verify"}])");

  // An archive, correctly signed: nothing written, the VPN left alone.
  const std::string archive = "PK\x03\x04" + std::string(5000, 'z');
  offer("archive", "2.0.91", std::string(UPDATE_DOWNLOADS) + "setup.zip",
        publish("setup.zip", archive));
  run = update("archive");
  EXPECT_EQ(run.report["result"], "formato");
  check_events(run.report["events"], archive.size(), true, true);
  EXPECT_EQ(run.report["before_exit"], 0);
  EXPECT_TRUE(run.report["launches"].empty());
  EXPECT_TRUE(run.left().empty());
}

TEST_F(UpdateFlowTest, AStallEndsTheDownloadButSlowSteadyDataDoesNot) {
  const std::string file = nsis_file(12);
  const std::string signature = publish("slow.exe", file);
  // Read time-out 1.5 s: a 4 s pause fails; a byte every 0.4 s for about 5 s completes.
  offer("stall", "2.0.91", std::string(UPDATE_DOWNLOADS) + "slow.exe?mode=stall&seconds=4",
        signature);
  offer("trickle", "2.0.91", std::string(UPDATE_DOWNLOADS) + "slow.exe?mode=trickle&every=0.4",
        signature);
  Run run = update("stall");
  EXPECT_EQ(run.report["result"], "rede");
  EXPECT_EQ(run.report["events"].size(), 1u) << run.report["events"].dump();
  EXPECT_TRUE(run.left().empty());

  run = update("trickle");
  EXPECT_TRUE(run.report["result"].is_null()) << run.report.dump();
  EXPECT_EQ(check_events(run.report["events"], file.size(), true, true).size(), file.size());

  // The manifest check as a whole is bounded (2 s here) even while data keeps coming.
  manifest("slow-manifest", "200 slow=4",
           json{{"version", "2.0.91"},
                {"url", std::string(UPDATE_DOWNLOADS) + "slow.exe"},
                {"signature", signature}}
               .dump());
  run = update("slow-manifest");
  EXPECT_EQ(run.report["result"], "rede");
  EXPECT_TRUE(run.report["events"].empty());
}

TEST_F(UpdateFlowTest, WrongAnswersAndHostileManifests) {
  const std::string signature = publish("setup.exe", nsis_file(2000));
  manifest("server-error", "500", "{}");
  manifest("not-json", "200", "<html>manutenção</html>");
  manifest("huge", "200",
           json{{"version", "2.0.91"},
                {"url", std::string(UPDATE_DOWNLOADS) + "setup.exe"},
                {"signature", signature},
                {"notes", std::string(2 << 20, 'n')}}
               .dump());
  manifest("deep", "200", std::string(200000, '[') + std::string(200000, ']'));
  manifest("no-platform", "200",
           json{{"version", "2.0.91"}, {"platforms", {{"darwin-aarch64", {{"url", "x"}}}}}}.dump());
  offer("missing", "2.0.91", std::string(UPDATE_DOWNLOADS) + "setup.exe?mode=status&code=404",
        signature);
  offer("redirect", "2.0.91", std::string(UPDATE_DOWNLOADS) + "setup.exe?mode=status&code=302",
        signature);
  offer("too-large", "2.0.91",
        std::string(UPDATE_DOWNLOADS) + "setup.exe?mode=claim&bytes=268435457", signature);
  // Control characters inside the address are percent-encoded, so it names no file.
  offer("control", "2.0.91", std::string(UPDATE_DOWNLOADS) + "set\x01up.exe", signature);
  offer("bad-version", "2.0.91\n", std::string(UPDATE_DOWNLOADS) + "setup.exe", signature);
  const std::pair<const char*, const char*> rows[] = {
      {"server-error", "rede"}, {"not-json", "rede"},     {"huge", "rede"},
      {"deep", "rede"},         {"no-platform", "falha"}, {"missing", "rede"},
      {"redirect", "rede"},     {"too-large", "rede"},    {"control", "rede"},
      {"bad-version", "falha"},
  };
  for (const auto& [name, expected] : rows) {
    const Run run = update(name);
    EXPECT_EQ(run.report["result"], expected) << name;
    // Not one byte taken: an announced length over the cap is refused at the head.
    EXPECT_TRUE(run.report["events"].empty()) << name << ": " << run.report["events"].dump();
    EXPECT_TRUE(run.report["launches"].empty()) << name;
    EXPECT_TRUE(run.left().empty()) << name;
  }
}

TEST_F(UpdateFlowTest, InstallerFailuresAfterTheCheck) {
  const std::string file = nsis_file(300000);
  offer("fails", "2.0.91", std::string(UPDATE_DOWNLOADS) + "setup.exe", publish("setup.exe", file));

  // The start fails: "instalador", and the VPN helper has been stopped already.
  Run run = update("fails", {"--fail-start"});
  EXPECT_EQ(run.report["result"], "instalador");
  EXPECT_EQ(run.report["before_exit"], 1);
  EXPECT_TRUE(run.report["exits"].empty());

  // No temporary directory: "falha", the VPN left as it was.
  run = update("fails", {}, {"TMPDIR=/nonexistent/nuvra"});
  EXPECT_EQ(run.report["result"], "falha");
  EXPECT_EQ(run.report["before_exit"], 0);
  EXPECT_TRUE(run.report["launches"].empty());

  // A temporary directory too small for the installer: "instalador", nothing left behind.
  const fs::path small = rig_->root() / "small";
  fs::create_directories(small);
  ASSERT_TRUE(run_ok({"mount", "-t", "tmpfs", "-o", "size=64k", "nuvra-small", small.string()}));
  run = update("fails", {}, {"TMPDIR=" + small.string()});
  EXPECT_EQ(run.report["result"], "instalador");
  EXPECT_EQ(run.report["before_exit"], 0);
  EXPECT_TRUE(run.report["launches"].empty());
  EXPECT_TRUE(fs::is_empty(small));
  EXPECT_TRUE(run_ok({"umount", small.string()}));
}

}  // namespace
