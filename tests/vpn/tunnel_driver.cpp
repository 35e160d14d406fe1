// Test driver: brings a tunnel up from a configuration file under a name, reports the
// handshake age once a second, rebuilds the tunnel on SIGHUP and takes it down on SIGINT
// or SIGTERM. Usage: nuvra_tunnel_driver <config file> <name> [report file]
// Each report is one line: "up", "error: <text>", "age <seconds>", "down".
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "vpn/tunnel.h"

namespace {

void report(const char* path, const std::string& line) {
  if (path == nullptr) {
    std::cout << line << std::endl;
    return;
  }
  std::ofstream(path, std::ios::app) << line << std::endl;
}

bool bring_up(const std::string& config, const std::string& name, const char* path) {
  const nuvra::Status status =
      nuvra::vpn::tunnel_up(nuvra::platform::system_tunnel_network(), config, name);
  report(path, status.ok() ? "up" : "error: " + status.error());
  return status.ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: nuvra_tunnel_driver <config file> <name> [report file]\n";
    return 2;
  }
  const char* report_path = argc > 3 ? argv[3] : nullptr;
  std::stringstream config;
  config << std::ifstream(argv[1]).rdbuf();

  // Blocked before any worker starts, so only this thread ever takes the signals.
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  if (!bring_up(config.str(), argv[2], report_path)) return 1;
  const timespec one_second{1, 0};
  for (;;) {
    const int signal = sigtimedwait(&signals, nullptr, &one_second);
    if (signal == SIGINT || signal == SIGTERM) break;
    if (signal == SIGHUP && !bring_up(config.str(), argv[2], report_path)) return 1;
    report(report_path, "age " + std::to_string(nuvra::vpn::handshake_age_seconds()));
  }
  nuvra::vpn::tunnel_down();
  report(report_path, "down");
  return 0;
}
