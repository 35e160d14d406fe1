/*
 * Builds network namespaces, veth links and processes inside them by assembling `ip` command lines
 * and running them through run_command or Child. A NetNamespace's name is the key the other
 * functions pass to `ip -n`, `ip netns exec` or /var/run/netns, and veth_end_name parses it, so
 * every caller depends on the "<prefix>-<pid>-<counter>" format. A namespace must exist before
 * connect_veth, BackgroundProcess or wait_for_tcp use it.
 */
#include "rig/netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "rig/poll.h"

namespace nuvra::rig {
namespace {

std::vector<std::string> in_namespace(const std::string& name,
                                      const std::vector<std::string>& argv) {
  std::vector<std::string> full{"ip", "netns", "exec", name};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

// True only on exit status 0, so a program that cannot start (status -1) also gives false;
// captured standard output is dropped, while standard error still reaches the test log.
bool quiet(const std::vector<std::string>& argv) { return run_command(argv).exit_code == 0; }

std::filesystem::path hosts_dir(const std::string& name) {
  return std::filesystem::path("/etc/netns") / name;
}

}  // namespace

std::string missing_prerequisites() {
  if (geteuid() != 0) return "needs root to create network namespaces";
  if (run_command({"ip", "-V"}).exit_code != 0) return "needs iproute2 (`ip`)";
  return {};
}

NetNamespace::NetNamespace(std::string_view prefix) {
  // Shared by every NetNamespace in this process; with the pid it keeps names distinct within one
  // run and between test programs running at once.
  static std::atomic<int> counter{0};
  name_ = std::string(prefix.substr(0, 8)) + "-" + std::to_string(getpid()) + "-" +
          std::to_string(counter.fetch_add(1));
  if (!quiet({"ip", "netns", "add", name_}) ||
      !quiet({"ip", "-n", name_, "link", "set", "lo", "up"})) {
    std::fprintf(stderr, "rig: cannot create network namespace %s\n", name_.c_str());
    std::abort();
  }
  // Leaves a hosts file holding only the localhost line, so processes in the namespace resolve
  // localhost and none of the host's own entries.
  write_hosts("");
}

NetNamespace::~NetNamespace() {
  std::error_code ignored;
  std::filesystem::remove_all(hosts_dir(name_), ignored);
  (void)quiet({"ip", "netns", "del", name_});
}

void NetNamespace::write_hosts(std::string_view content) const {
  std::filesystem::create_directories(hosts_dir(name_));
  std::ofstream out(hosts_dir(name_) / "hosts", std::ios::binary | std::ios::trunc);
  out << "127.0.0.1 localhost\n" << content;
}

CommandResult NetNamespace::run(const std::vector<std::string>& argv) const {
  return run_command(in_namespace(name_, argv));
}

int NetNamespace::sh(const std::string& script) const {
  return run({"sh", "-c", script}).exit_code;
}

std::string veth_end_name(const NetNamespace& ns) {
  // Interface names are at most 15 bytes, so derive a short one from the unique suffix.
  auto dash = ns.name().find('-');
  // Example: for "rigc-4242-0" the first dash is at index 4, so the result is "v" plus "4242-0",
  // giving "v4242-0"; at most 14 characters keep it within 15.
  return "v" + ns.name().substr(dash + 1, 14);
}

bool connect_veth(const NetNamespace& a, std::string_view cidr_a, const NetNamespace* b,
                  std::string_view cidr_b) {
  std::string end_a = veth_end_name(a);
  std::string end_b = b != nullptr ? veth_end_name(*b) : end_a + "r";
  // Trims from the front so the pid and counter digits survive: a 15-character end_a plus "r"
  // loses its leading "v".
  if (end_b.size() > 15) end_b = end_b.substr(end_b.size() - 15);
  // The pair is made with end_a already inside a and end_b in the root namespace; end_b is moved
  // into b only afterwards.
  if (!quiet(
          {"ip", "link", "add", end_a, "netns", a.name(), "type", "veth", "peer", "name", end_b})) {
    return false;
  }
  std::vector<std::string> b_prefix = b != nullptr ? std::vector<std::string>{"ip", "-n", b->name()}
                                                   : std::vector<std::string>{"ip"};
  auto in_b = [&](std::vector<std::string> rest) {
    auto argv = b_prefix;
    argv.insert(argv.end(), rest.begin(), rest.end());
    return quiet(argv);
  };
  if (b != nullptr && !quiet({"ip", "link", "set", end_b, "netns", b->name()})) return false;
  // The && chain stops at the first failed step and leaves the remaining steps undone.
  return quiet({"ip", "-n", a.name(), "addr", "add", std::string(cidr_a), "dev", end_a}) &&
         quiet({"ip", "-n", a.name(), "link", "set", end_a, "up"}) &&
         in_b({"addr", "add", std::string(cidr_b), "dev", end_b}) &&
         in_b({"link", "set", end_b, "up"});
}

BackgroundProcess::BackgroundProcess(const NetNamespace& ns, const std::vector<std::string>& argv)
    : Child(in_namespace(ns.name(), argv)) {}

BackgroundProcess::~BackgroundProcess() { stop(std::chrono::seconds(2)); }

bool wait_for_tcp(const NetNamespace& ns, std::string_view ip, int port,
                  std::chrono::milliseconds timeout) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, std::string(ip).c_str(), &target.sin_addr) != 1) return false;
  bool reached = false;
  // setns changes only the calling thread's namespace, so a short-lived thread probes
  // from inside without moving the test itself.
  std::thread probe([&] {
    // `ip netns add` keeps a handle to the namespace at this path; if opening it or setns fails,
    // reached stays false.
    int ns_fd = open(("/var/run/netns/" + ns.name()).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns_fd < 0) return;
    bool entered = setns(ns_fd, CLONE_NEWNET) == 0;
    close(ns_fd);
    if (!entered) return;
    // Each attempt opens a fresh socket, so a failed connect never affects the next try.
    reached = eventually(timeout, [&] {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return false;
      const bool connected =
          connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
      close(fd);
      return connected;
    });
  });
  // Required before returning, because the thread holds references to target, timeout and reached
  // on this stack.
  probe.join();
  return reached;
}

bool start_wireguard_go(const NetNamespace& ns, const std::string& interface,
                        std::optional<BackgroundProcess>& process,
                        std::chrono::milliseconds timeout) {
  // emplace first destroys, and so stops, any process the optional already holds; on a timeout the
  // new process stays in `process` for the caller's scope to stop.
  process.emplace(
      ns, std::vector<std::string>{"env", "WG_PROCESS_FOREGROUND=1", "wireguard-go", interface});
  // wg complains on standard error until the UAPI socket exists; the poll keeps quiet.
  return eventually(timeout,
                    [&] { return ns.sh("wg show " + interface + " >/dev/null 2>&1") == 0; });
}

bool configure_wireguard_go(const NetNamespace& ns, const std::string& interface,
                            const std::vector<std::string>& settings, const std::string& address) {
  std::vector<std::string> command{"wg", "set", interface};
  command.insert(command.end(), settings.begin(), settings.end());
  return ns.run(command).exit_code == 0 && ns.sh("ip addr add " + address + " dev " + interface +
                                                 " && ip link set " + interface + " up") == 0;
}

}  // namespace nuvra::rig
