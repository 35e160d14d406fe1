#include "vpn_ipc/helper_service.h"

#include "platform/helper_process.h"
#include "platform/loopback.h"
#include "platform/secret_wipe.h"
#include "platform/tunnel_network.h"
#include "vpn/tunnel.h"
#include "vpn_ipc/helper_args.h"
#include "vpn_ipc/line_reader.h"

namespace nuvra::vpn_ipc {
namespace {

class SystemTunnel final : public TunnelControl {
 public:
  bool elevated() override { return platform::process_is_elevated(); }
  Status up(std::string_view config, std::string_view name) override {
    return vpn::tunnel_up(platform::system_tunnel_network(), config, name);
  }
  void down() override { vpn::tunnel_down(); }
  void unpin(std::string_view ipv4) override {
    vpn::unpin_endpoint_route(platform::system_tunnel_network(), ipv4);
  }
  bool present() override { return vpn::tunnel_present(); }
  std::int64_t handshake_age() override { return vpn::handshake_age_seconds(); }
};

// Requests until the stream ends, a read fails or a reply cannot be written.
void serve_requests(LineReader& reader, platform::TcpStream& writer, TunnelControl& tunnel) {
  std::string line;
  // Room for a whole usual request up front: a line that grew by reallocation would leave
  // unwiped copies of an "up" request's private key in freed memory.
  line.reserve(LINE_READER_CAPACITY);
  for (;;) {
    line.clear();
    const bool got = reader.read_line(line) && !line.empty();
    std::optional<std::string> reply;
    if (got) {
      if (line.back() == '\n') {
        line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
      }
      reply = answer_request(line, tunnel);
    }
    platform::wipe_secret_text(line);
    if (!got) return;
    if (reply && !writer.write_text(*reply + "\n")) return;
  }
}

}  // namespace

TunnelControl& process_tunnel() {
  static SystemTunnel tunnel;
  return tunnel;
}

void serve_helper_link(std::span<const std::string> args, TunnelControl& tunnel) {
  const HelperArgs read = read_helper_args(args);
  if (read.port == 0 || read.token.empty()) return;
  auto stream = platform::connect_loopback(read.port);
  if (!stream) return;
  auto writer = (*stream)->duplicate();
  if (!writer) return;
  if (!(*writer)->write_text(read.token + "\n")) return;
  {
    LineReader reader(std::move(*stream));
    serve_requests(reader, **writer, tunnel);
  }  // the reading handle closes first
  tunnel.down();
}

int run_vpn_helper(std::span<const std::string> args) {
  platform::restrict_library_search();
  serve_helper_link(args, process_tunnel());
  return 0;
}

}  // namespace nuvra::vpn_ipc
