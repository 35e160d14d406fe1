#include "update/update_rig.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace nuvra::update_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

bool run_ok(const std::vector<std::string>& argv) { return rig::run_command(argv).exit_code == 0; }

}  // namespace

std::unique_ptr<UpdateRig> UpdateRig::start(std::string& why_not) {
  why_not = rig::missing_prerequisites();
  if (why_not.empty()) why_not = missing_minisign();
  if (!why_not.empty()) return nullptr;
  std::unique_ptr<UpdateRig> rig(new UpdateRig());
  const fs::path& root = rig->root();
  if (root.empty() ||
      !rig::connect_veth(rig->client_, "198.18.0.1/24", &rig->server_, "198.18.0.2/24")) {
    why_not = "cannot make the namespaces' link";
    return nullptr;
  }
  rig->client_.write_hosts(
      "198.18.0.2 api.update.test\n198.18.0.2 dl.update.test\n198.18.0.2 other.update.test\n");
  if (!rig->make_certificates()) {
    why_not = "openssl could not make the test certificates";
    return nullptr;
  }
  for (const char* folder : {"manifests", "download", "keys/a", "keys/b"}) {
    fs::create_directories(root / folder);
  }
  rig->key_ = MinisignKey::make(root / "keys" / "a");
  rig->other_key_ = MinisignKey::make(root / "keys" / "b");
  if (!rig->key_ || !rig->other_key_) {
    why_not = "minisign could not make the test keys";
    return nullptr;
  }
  rig->server_process_ = std::make_unique<rig::BackgroundProcess>(
      rig->server_, std::vector<std::string>{
                        "python3", NUVRA_SOURCE_DIR "/tests/update/update_server.py", root.string(),
                        (root / "server.pem").string(), (root / "server.key").string()});
  if (!rig::wait_for_tcp(rig->client_, "198.18.0.2", 443, 10s) ||
      !rig::wait_for_tcp(rig->client_, "198.18.0.2", 80, 10s)) {
    why_not = "the update server did not come up";
    return nullptr;
  }
  return rig;
}

bool UpdateRig::make_certificates() const {
  const std::string dir = root().string();
  write_file(root() / "server.ext",
             "subjectAltName=DNS:api.update.test,DNS:dl.update.test,DNS:other.update.test\n");
  return run_ok({"openssl",
                 "req",
                 "-x509",
                 "-newkey",
                 "ec",
                 "-pkeyopt",
                 "ec_paramgen_curve:prime256v1",
                 "-nodes",
                 "-days",
                 "1",
                 "-subj",
                 "/CN=NUVRA update test CA",
                 "-addext",
                 "basicConstraints=critical,CA:TRUE",
                 "-addext",
                 "keyUsage=critical,keyCertSign",
                 "-keyout",
                 dir + "/ca.key",
                 "-out",
                 dir + "/ca.pem"}) &&
         run_ok({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-subj", "/CN=api.update.test", "-keyout", dir + "/server.key", "-out",
                 dir + "/server.csr"}) &&
         run_ok({"openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem",
                 "-CAkey", dir + "/ca.key", "-CAcreateserial", "-days", "1", "-extfile",
                 dir + "/server.ext", "-out", dir + "/server.pem"});
}

std::string UpdateRig::publish(const std::string& name, const std::string& content,
                               const std::string& comment, bool legacy,
                               const MinisignKey* signer) const {
  const fs::path path = root() / "download" / name;
  write_file(path, content);
  return (signer != nullptr ? *signer : *key_).sign(path, comment, legacy);
}

void UpdateRig::manifest(const std::string& name, const std::string& status_line,
                         const std::string& body) const {
  write_file(root() / "manifests" / name, status_line + "\n" + body);
}

void UpdateRig::offer(const std::string& name, const std::string& version, const std::string& url,
                      const std::string& signature) const {
  using nlohmann::json;
  manifest(name, "200",
           json{{"version", version},
                {"notes", "notas"},
                {"pub_date", "2026-12-01T00:00:00Z"},
                {"platforms",
                 {{"linux-x86_64",
                   {{"url", std::string(UPDATE_DOWNLOADS) + "other"}, {"signature", "x"}}},
                  {"windows-x86_64", {{"url", url}, {"signature", signature}}}}}}
               .dump());
}

std::vector<std::string> UpdateRig::driver_args(const std::string& name) const {
  return {
      "--endpoint",
      std::string(UPDATE_API) + name + "?target={{target}}-{{arch}}&current={{current_version}}",
      "--public-key",
      key_->public_key_setting(),
      "--site-host",
      "dl.update.test",
      "--ca",
      (root() / "ca.pem").string()};
}

std::vector<std::string> UpdateRig::requests() const {
  std::vector<std::string> lines;
  std::ifstream log(root() / "requests.log");
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

void UpdateRig::clear_requests() const {
  std::error_code ignored;
  fs::remove(root() / "requests.log", ignored);
}

}  // namespace nuvra::update_test
