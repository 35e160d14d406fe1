// Any line on the link must give either no reply (not JSON) or exactly one reply line: a
// compact JSON object with a boolean "ok", and never a line break inside it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vpn_ipc/protocol.h"

namespace {

// Says yes to everything and touches nothing.
class IdleTunnel final : public nuvra::vpn_ipc::TunnelControl {
 public:
  bool elevated() override { return true; }
  nuvra::Status up(std::string_view, std::string_view) override {
    return nuvra::Error{"sem rede \xff"};
  }
  void down() override {}
  void unpin(std::string_view) override {}
  bool present() override { return false; }
  std::int64_t handshake_age() override { return -1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  IdleTunnel tunnel;
  const auto reply = nuvra::vpn_ipc::answer_request(line, tunnel);
  if (!reply) return 0;
  if (reply->find('\n') != std::string::npos) __builtin_trap();
  const auto parsed = nlohmann::json::parse(*reply, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("ok") || !parsed["ok"].is_boolean()) {
    __builtin_trap();
  }
  return 0;
}
