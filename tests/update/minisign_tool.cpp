#include "update/minisign_tool.h"

#include <sodium.h>

#include <fstream>
#include <sstream>

#include "rig/netns.h"

namespace nuvra::update_test {

std::string missing_minisign() {
  return rig::run_command({"minisign", "-v"}).exit_code == 0 ? "" : "needs minisign on PATH";
}

std::optional<MinisignKey> MinisignKey::make(const std::filesystem::path& folder) {
  MinisignKey key;
  key.public_key_ = folder / "update.pub";
  key.secret_key_ = folder / "update.key";
  if (rig::run_command({"minisign", "-G", "-f", "-W", "-p", key.public_key_.string(), "-s",
                        key.secret_key_.string()})
          .exit_code != 0) {
    return std::nullopt;
  }
  return key;
}

std::string MinisignKey::public_key_setting() const {
  return base64(read_file(public_key_).value_or(""));
}

std::string MinisignKey::sign(const std::filesystem::path& file, const std::string& trusted_comment,
                              bool legacy) const {
  const std::string signature = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
  std::vector<std::string> argv = {"minisign", "-S",           "-s", secret_key_.string(),
                                   "-m",       file.string(),  "-x", signature,
                                   "-t",       trusted_comment};
  if (legacy) argv.push_back("-l");
  if (rig::run_command(argv).exit_code != 0) return "";
  return base64(read_file(signature).value_or(""));
}

std::string base64(const std::string& bytes) {
  if (sodium_init() < 0) return "";
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace nuvra::update_test
