// Tunnel throughput benchmark: iperf3 TCP through our tunnel to a wireguard-go peer, beside
// wireguard-go to wireguard-go and the bare veth on the same rig in the same run, with the
// ratios between them. It prints numbers; it never fails on speed. Exit status 1 means the
// rig could not be built or a measurement could not be taken at all.
//
// Run as root (needs iproute2, wireguard-go, wg, iperf3, ping, ss, timeout):
//   ninja -C build/bench nuvra_bench_tunnel
//   build/bench/bench/tunnel/nuvra_bench_tunnel [--seconds N] [--rounds N] [--no-alloc]
// --seconds: length of each iperf3 run after a 1 s omitted warm-up (default 5, at most 60)
// --rounds:  rounds of all cases, interleaved so drift hits every case alike (default 3)
// --no-alloc: skip the allocation count of our per-packet path
//
// The rig (all addresses in 198.18.0.0/15, nothing leaves the two namespaces):
//   namespace "ours"  198.18.0.1 --veth-- 198.18.0.2  namespace "peer"
//   our tunnel driver 198.19.0.2 ---------------------> wireguard-go wgb 198.19.0.1 :51820
//   wireguard-go wga  198.19.1.2 ---------------------> wireguard-go wgc 198.19.1.1 :51821
//   iperf3 client                                       iperf3 server (one per run)
// "ours->peer" sends from the "ours" namespace (our tunnel encrypts); "peer->ours" is
// iperf3 -R (our tunnel decrypts).
//
// Allocations: a second driver runs with alloc_counter preloaded; the count over an idle
// window sets the background rate (timers, the once-a-second report), and whatever a
// traffic window allocates beyond that rate is divided by the packets it moved.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/median.h"
#include "rig/netns.h"
#include "rig/poll.h"
#include "rig/temp_folder.h"

using nuvra::bench::median;

namespace {

namespace fs = std::filesystem;
namespace rig = nuvra::rig;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Passed to the driver as its adapter name; interface_packets reads the packet counters under
// OUR_INTERFACE instead, so the two must name the same device.
constexpr const char* OUR_ADAPTER_NAME = "NUVRA bench";
constexpr const char* OUR_INTERFACE = "NUVRA-bench";  // the kernel's name for the above
constexpr const char* OURS_VETH = "198.18.0.1/24";
constexpr const char* PEER_VETH = "198.18.0.2/24";
constexpr const char* PEER_VETH_ADDRESS = "198.18.0.2";
constexpr const char* OURS_TUNNEL_PEER = "198.19.0.1";  // wgb, the peer of our driver
constexpr const char* GO_TUNNEL_PEER = "198.19.1.1";    // wgc, the peer of wga
// Written as MTU into our driver's config and printed in the rig line; the wireguard-go interfaces
// get no MTU setting, so they keep their default.
constexpr int TUNNEL_MTU = 1420;                        // wireguard-go's default
constexpr int IPERF3_PORT = 5201;
// The client gets seconds + 15 and the server seconds + 15 + 5, so the one-off server outlives its
// client. With --seconds 5 the client is cut off at 20 s and the server at 25 s, each killed 2 s
// after that (-k 2) if it ignores the first signal.
constexpr std::chrono::seconds IPERF3_GRACE{15};  // beyond -t, before timeout(1) kills it
// Bounds each wait for a wireguard-go start and for the first ping through a tunnel.
constexpr std::chrono::seconds START_LIMIT{10};

// Set only by on_interrupt. main checks it between measurements, so a run already under way
// finishes, bounded by its timeout, before the Rig is destroyed.
volatile std::sig_atomic_t interrupted = 0;
void on_interrupt(int) { interrupted = 1; }

struct Options {
  int seconds = 5;
  int rounds = 3;
  bool allocations = true;
};

// Returns nullopt on an unknown flag, a missing value, trailing characters or a value out of
// range, and main then prints the usage and exits 2. "--seconds 61" fails the high bound, and
// "--seconds 5x" leaves end on 'x'. An empty value parses as 0, which fails the low bound of 1.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Captures i by reference and increments it, so the flag's value is consumed and the loop does
    // not see it as a flag.
    auto number = [&](int low, int high) -> std::optional<int> {
      if (i + 1 >= argc) return std::nullopt;
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < low || value > high) return std::nullopt;
      return static_cast<int>(value);
    };
    if (arg == "--seconds") {
      auto value = number(1, 60);
      if (!value) return std::nullopt;
      options.seconds = *value;
    } else if (arg == "--rounds") {
      auto value = number(1, 20);
      if (!value) return std::nullopt;
      options.rounds = *value;
    } else if (arg == "--no-alloc") {
      options.allocations = false;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// Strips only trailing newlines and spaces, such as the newline that ends the output of wg and
// cat.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A missing or unreadable file gives an empty string, which callers treat as "not there yet" or
// "unreadable".
std::string read_text(const fs::path& path) {
  std::stringstream content;
  content << std::ifstream(path).rdbuf();
  return content.str();
}

// ---- CPU accounting from /proc ----------------------------------------------------------

// User plus system time of one process or thread, in clock ticks; -1 when unreadable.
long cpu_ticks(const fs::path& stat_file) {
  const std::string text = read_text(stat_file);
  const auto close_paren = text.rfind(')');  // the command name may hold spaces
  if (close_paren == std::string::npos) return -1;
  // Skipping ") " starts the stream at the state field, which is field 3.
  std::istringstream fields(text.substr(close_paren + 2));
  std::string field;
  long utime = -1, stime = -1;
  // After the name: state is field 3 of stat(5), utime 14, stime 15.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::stol(field);
    if (number == 15) stime = std::stol(field);
  }
  // Ticks summed from both fields; a missing field makes the whole reading -1.
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// process stays -1 when pid is 0 or stat cannot be read; cpu_use then reports zero use.
struct CpuSnapshot {
  long process = -1;
  std::map<std::string, long> threads;  // by thread id
};

CpuSnapshot cpu_snapshot(pid_t pid) {
  CpuSnapshot snapshot;
  // The veth case has no tunnel process and passes 0, which yields an empty snapshot.
  if (pid <= 0) return snapshot;
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  snapshot.process = cpu_ticks(proc / "stat");
  std::error_code error;
  // Uses the error_code overload, so a vanished process gives no threads instead of an exception.
  for (const auto& task : fs::directory_iterator(proc / "task", error)) {
    snapshot.threads[task.path().filename().string()] = cpu_ticks(task.path() / "stat");
  }
  return snapshot;
}

struct CpuUse {
  double cores = 0;           // whole process
  double busiest_thread = 0;  // its busiest single thread
};

// Tick deltas become cores: ticks / CLK_TCK / wall. A delta of 1000 ticks at 100 ticks/s over 5 s
// of wall time gives 2.0 cores. A thread that is new since the first snapshot counts from 0. A
// thread that has ended is missing from after and is ignored.
CpuUse cpu_use(const CpuSnapshot& before, const CpuSnapshot& after, double wall_seconds) {
  // Static, so sysconf runs once per process.
  static const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
  CpuUse use;
  if (before.process < 0 || after.process < 0 || wall_seconds <= 0) return use;
  use.cores = static_cast<double>(after.process - before.process) / ticks_per_second / wall_seconds;
  for (const auto& [tid, ticks] : after.threads) {
    const auto earlier = before.threads.find(tid);
    const long start = earlier == before.threads.end() ? 0 : earlier->second;
    use.busiest_thread = std::max(
        use.busiest_thread, static_cast<double>(ticks - start) / ticks_per_second / wall_seconds);
  }
  return use;
}

// ---- The rig ----------------------------------------------------------------------------

struct KeyPair {
  std::string private_key;
  std::string public_key;
};

// Each key comes from wg; the public key is derived by piping the private key through a shell into
// wg pubkey. Empty output from either step counts as failure.
std::optional<KeyPair> make_key_pair() {
  KeyPair pair;
  pair.private_key = trimmed(rig::run_command({"wg", "genkey"}).output);
  if (pair.private_key.empty()) return std::nullopt;
  pair.public_key =
      trimmed(rig::run_command({"sh", "-c", "echo '" + pair.private_key + "' | wg pubkey"}).output);
  if (pair.public_key.empty()) return std::nullopt;
  return pair;
}

// Members are destroyed in reverse order: processes first (by pid, while their namespaces
// still exist), then the namespaces, then the scratch directory.
struct Rig {
  rig::TempFolder dir{"nuvra-bench-tunnel"};
  rig::NetNamespace ours{"bnours"};
  rig::NetNamespace peer{"bnpeer"};
  // pid modulo 100000 keeps the suffix to at most five digits, so "wgc" plus the suffix is at most
  // eight characters. That fits the kernel's 15-character interface-name limit and differs between
  // concurrent runs with different pids.
  std::string suffix = std::to_string(getpid() % 100000);
  std::string wga = "wga" + suffix;  // in ours, peer of wgc
  std::string wgb = "wgb" + suffix;  // in peer, peer of our driver
  std::string wgc = "wgc" + suffix;  // in peer, peer of wga
  KeyPair our_keys, a_keys, b_keys, c_keys;
  // tunnel_pids dereferences go_a, go_b and go_c without a check, so measure must run only after
  // build_rig has succeeded.
  std::optional<rig::BackgroundProcess> go_a, go_b, go_c;
  // start_driver resets and re-emplaces this. The second call, from report_allocations, replaces
  // the plain driver with a counting one for the rest of the run.
  std::optional<rig::BackgroundProcess> driver;

  fs::path our_config_path() const { return dir.path() / "ours.conf"; }
};

// Returns an empty string on success, else a short reason for main to print. The order is: scratch
// folder, veth, four key pairs, three wireguard-go processes, their settings, and finally our
// driver's config file.
std::string build_rig(Rig& r) {
  if (r.dir.path().empty()) return "cannot make a temporary folder";
  if (!rig::connect_veth(r.ours, OURS_VETH, &r.peer, PEER_VETH)) return "veth pair failed";
  for (KeyPair* keys : {&r.our_keys, &r.a_keys, &r.b_keys, &r.c_keys}) {
    auto made = make_key_pair();
    if (!made) return "wg genkey/pubkey failed";
    *keys = *made;
  }
  if (!rig::start_wireguard_go(r.ours, r.wga, r.go_a, START_LIMIT) ||
      !rig::start_wireguard_go(r.peer, r.wgb, r.go_b, START_LIMIT) ||
      !rig::start_wireguard_go(r.peer, r.wgc, r.go_c, START_LIMIT)) {
    return "wireguard-go did not start";
  }
  // Writes a private key into the scratch folder and returns the file's path, which is passed as
  // the private-key setting.
  const auto key_file = [&](const std::string& name, const KeyPair& keys) {
    const fs::path path = r.dir.path() / (name + ".key");
    std::ofstream(path) << keys.private_key << "\n";
    return path.string();
  };
  // The interfaces keep wireguard-go's default MTU, TUNNEL_MTU.
  const bool configured =
      rig::configure_wireguard_go(r.peer, r.wgb,
                                  {"listen-port", "51820", "private-key", key_file(r.wgb, r.b_keys),
                                   "peer", r.our_keys.public_key, "allowed-ips", "198.19.0.2/32"},
                                  "198.19.0.1/24") &&
      rig::configure_wireguard_go(r.peer, r.wgc,
                                  {"listen-port", "51821", "private-key", key_file(r.wgc, r.c_keys),
                                   "peer", r.a_keys.public_key, "allowed-ips", "198.19.1.2/32"},
                                  "198.19.1.1/24") &&
      rig::configure_wireguard_go(
          r.ours, r.wga,
          {"private-key", key_file(r.wga, r.a_keys), "peer", r.c_keys.public_key, "endpoint",
           std::string(PEER_VETH_ADDRESS) + ":51821", "allowed-ips", "198.19.1.0/24"},
          "198.19.1.2/24");
  // The && chain stops at the first failing call. wgb and wgc listen on 51820 and 51821 and each
  // accepts only its peer's /32. wga is the only one given an endpoint, so it initiates toward wgc
  // across the veth.
  if (!configured) return "configuring wireguard-go failed";

  std::ofstream(r.our_config_path())
      << "[Interface]\nPrivateKey = " << r.our_keys.private_key
      << "\nAddress = 198.19.0.2/24\nMTU = " << TUNNEL_MTU
      << "\n\n[Peer]\nPublicKey = " << r.b_keys.public_key << "\nEndpoint = " << PEER_VETH_ADDRESS
      << ":51820\nAllowedIPs = 198.19.0.0/24\n";
  return {};
}

// A single echo with a 1 s wait; true only on exit status 0.
bool ping(const rig::NetNamespace& from, const std::string& address) {
  // Quiet: until the tunnel's route exists, ping reports an unreachable network.
  return from.sh("ping -c 1 -W 1 " + address + " >/dev/null 2>&1") == 0;
}

// Starts our tunnel driver (with extra environment entries such as LD_PRELOAD) and waits
// until a ping crosses it. Returns an error text, empty on success.
std::string start_driver(Rig& r, const std::vector<std::string>& environment) {
  // Destroys any earlier driver before the new one is built with the same config and adapter name.
  r.driver.reset();
  // "env" prefixes NAME=value entries, e.g. env LD_PRELOAD=... NUVRA_ALLOC_COUNT_FILE=... driver
  // config adapter report.
  std::vector<std::string> argv{"env"};
  argv.insert(argv.end(), environment.begin(), environment.end());
  const fs::path report = r.dir.path() / "driver-report.txt";
  std::error_code ignored;
  // Removes a stale report, so an error shows only this start's report.
  fs::remove(report, ignored);
  argv.insert(argv.end(), {NUVRA_TUNNEL_DRIVER, r.our_config_path().string(), OUR_ADAPTER_NAME,
                           report.string()});
  r.driver.emplace(r.ours, argv);
  // Success means a ping from "ours" reached wgb's address, which only our driver's tunnel routes.
  if (!rig::eventually(START_LIMIT, [&] { return ping(r.ours, OURS_TUNNEL_PEER); })) {
    return std::string("no ping through our tunnel; driver report: ") + trimmed(read_text(report));
  }
  return {};
}

// ---- Measurements -----------------------------------------------------------------------

enum class Case { veth, go_to_go, ours_to_go };
enum class Direction { ours_to_peer, peer_to_ours };

// gbits is empty exactly when the run failed, and error then says why.
struct Sample {
  std::optional<double> gbits;
  std::string error;
  CpuUse ours_side, peer_side;
};

// The tunnel processes of a case, in the "ours" and the "peer" namespace (0 for none).
std::pair<pid_t, pid_t> tunnel_pids(const Rig& r, Case c) {
  switch (c) {
    case Case::veth:
      return {0, 0};
    case Case::go_to_go:
      return {r.go_a->pid(), r.go_c->pid()};
    case Case::ours_to_go:
      return {r.driver ? r.driver->pid() : 0, r.go_b->pid()};
  }
  return {0, 0};
}

// The server binds to this address (-B), which selects the path: the bare veth, wga to wgc, or our
// driver to wgb.
const char* server_address(Case c) {
  switch (c) {
    case Case::veth:
      return PEER_VETH_ADDRESS;
    case Case::go_to_go:
      return GO_TUNNEL_PEER;
    case Case::ours_to_go:
      return OURS_TUNNEL_PEER;
  }
  return "";
}

// One bounded iperf3 run with a fresh one-off server, CPU of the tunnel processes taken
// around it.
Sample measure(Rig& r, Case c, Direction d, int seconds) {
  Sample sample;
  const std::string address = server_address(c);
  // -1 makes the server serve one client and exit. The object is local, so it is destroyed when
  // measure returns.
  rig::BackgroundProcess server(
      r.peer, {"timeout", "-k", "2", std::to_string(seconds + IPERF3_GRACE.count() + 5), "iperf3",
               "-s", "-1", "-B", address, "-p", std::to_string(IPERF3_PORT), "--logfile",
               (r.dir.path() / "iperf3-server.log").string()});
  // -H drops ss's header, so any output means something listens on the port in the peer namespace.
  // Waits up to 5 s.
  const bool listening = rig::eventually(5s, [&] {
    return !r.peer
                .run({"ss", "-Hltn", "sport", "=", std::string(":") + std::to_string(IPERF3_PORT)})
                .output.empty();
  });
  if (!listening) {
    sample.error = "iperf3 server did not listen";
    return sample;
  }
  const auto [ours_pid, peer_pid] = tunnel_pids(r, c);
  // -O 1 omits the first second from the result, -J asks for JSON, and the connect timeout is 3000
  // ms.
  std::vector<std::string> client{"timeout",
                                  "-k",
                                  "2",
                                  std::to_string(seconds + IPERF3_GRACE.count()),
                                  "iperf3",
                                  "-c",
                                  address,
                                  "-p",
                                  std::to_string(IPERF3_PORT),
                                  "-t",
                                  std::to_string(seconds),
                                  "-O",
                                  "1",
                                  "-J",
                                  "--connect-timeout",
                                  "3000"};
  // -R makes the server send, so traffic flows from peer to ours and our tunnel decrypts.
  if (d == Direction::peer_to_ours) client.push_back("-R");

  // Snapshots bracket only the client run, so server start and port polling stay out of wall and
  // CPU.
  const CpuSnapshot ours_before = cpu_snapshot(ours_pid), peer_before = cpu_snapshot(peer_pid);
  const auto started = Clock::now();
  const rig::CommandResult result = r.ours.run(client);
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  sample.ours_side = cpu_use(ours_before, cpu_snapshot(ours_pid), wall);
  sample.peer_side = cpu_use(peer_before, cpu_snapshot(peer_pid), wall);

  // allow_exceptions is false, so bad output yields a discarded value instead of a throw.
  const auto json = nlohmann::json::parse(result.output, nullptr, false);
  if (json.is_discarded()) {
    sample.error = std::string("iperf3 exit ") + std::to_string(result.exit_code) + ", no JSON";
  } else if (json.contains("error")) {
    sample.error = std::string("iperf3: ") + json["error"].get<std::string>();
  } else {
    const auto& received = json["end"]["sum_received"]["bits_per_second"];
    if (received.is_number()) {
      // Bits per second at the receiver, divided by 1e9: 9.4e9 becomes 9.4 Gbit/s.
      sample.gbits = received.get<double>() / 1e9;
    } else {
      sample.error = "iperf3 JSON without end.sum_received";
    }
  }
  return sample;
}

// ---- Allocation count -------------------------------------------------------------------

std::optional<unsigned long> allocation_count(const Rig& r, const fs::path& count_file) {
  std::error_code ignored;
  fs::remove(count_file, ignored);
  if (!r.driver || kill(r.driver->pid(), SIGUSR1) != 0) return std::nullopt;
  std::optional<unsigned long> count;
  rig::eventually(2s, [&] {
    const std::string text = read_text(count_file);
    // The counter ends its line with a newline and publishes it by rename, so a trailing newline
    // marks a whole number.
    if (text.empty() || text.back() != '\n') return false;
    count = std::stoul(text);
    return true;
  });
  return count;
}

// Sums received and sent packets of our tunnel interface, read in the "ours" namespace, so TCP
// acknowledgements count too; rx 1000 and tx 120000 give 121000. Returns -1 if the two numbers
// cannot be read.
long interface_packets(const Rig& r) {
  const auto out = r.ours.run({"sh", "-c",
                               std::string("cat /sys/class/net/") + OUR_INTERFACE +
                                   "/statistics/rx_packets /sys/class/net/" + OUR_INTERFACE +
                                   "/statistics/tx_packets"});
  std::istringstream numbers(out.output);
  long rx = 0, tx = 0;
  if (!(numbers >> rx >> tx)) return -1;
  return rx + tx;
}

// Returns false when the count could not be taken (not when the path allocates).
bool report_allocations(Rig& r, int seconds) {
  // An empty string marks a sanitizer build. Skipping there returns true, because skipping is not
  // a failure.
  const std::string preload = NUVRA_ALLOC_COUNTER;
  std::printf("\nDoes our per-packet path allocate? (malloc counter preloaded into the driver)\n");
  if (preload.empty()) {
    std::printf("  skipped: this build uses a sanitizer, which owns malloc\n");
    return true;
  }
  const fs::path count_file = r.dir.path() / "allocations.txt";
  // The preloaded driver replaces the plain one for the rest of the run, so the allocation report
  // must come after the throughput rounds.
  if (const std::string error = start_driver(
          r,
          {"LD_PRELOAD=" + preload, std::string("NUVRA_ALLOC_COUNT_FILE=") + count_file.string()});
      !error.empty()) {
    std::printf("  skipped: %s\n", error.c_str());
    return false;
  }
  // The idle window spans both count requests, so their signalling cost is part of the background
  // rate.
  const auto idle_start = Clock::now();
  const auto idle_before = allocation_count(r, count_file);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto idle_after = allocation_count(r, count_file);
  const double idle_wall = std::chrono::duration<double>(Clock::now() - idle_start).count();
  if (!idle_before || !idle_after) {
    std::printf("  skipped: the driver did not answer SIGUSR1 with a count\n");
    return false;
  }
  // 50 allocations over 5.0 s give 10/s.
  const double idle_rate = static_cast<double>(*idle_after - *idle_before) / idle_wall;
  std::printf("  idle tunnel: %lu allocations in %.1f s (%.1f/s: timers, reports)\n",
              *idle_after - *idle_before, idle_wall, idle_rate);

  bool ok = true;
  for (Direction d : {Direction::ours_to_peer, Direction::peer_to_ours}) {
    const long packets_before = interface_packets(r);
    const auto before = allocation_count(r, count_file);
    const auto started = Clock::now();
    // wall also covers server start and port polling, and the idle rate is charged over that whole
    // span.
    const Sample sample = measure(r, Case::ours_to_go, d, seconds);
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    const auto after = allocation_count(r, count_file);
    const long packets = interface_packets(r) - packets_before;
    const char* label = d == Direction::ours_to_peer ? "ours->peer" : "peer->ours";
    // Any missing count, a packet reading that failed or did not grow, or a failed iperf3 run
    // marks this direction as not measured and the report as incomplete. The other direction still
    // runs.
    if (!before || !after || packets_before < 0 || packets <= 0 || !sample.gbits) {
      std::printf("  %s: not measured (%s)\n", label,
                  sample.error.empty() ? "no count" : sample.error.c_str());
      ok = false;
      continue;
    }
    const double total = static_cast<double>(*after - *before);
    // Clamped at 0. Example: 1200 allocations, 10/s idle and 7 s give 1130 beyond idle; over
    // 500000 packets that is 0.00226 per packet, above the 0.001 threshold, so it prints
    // ALLOCATES.
    const double beyond_idle = std::max(0.0, total - idle_rate * wall);
    std::printf(
        "  %s: %.0f allocations in %.1f s over %ld packets on %s (%.2f Gbit/s with the "
        "counter); beyond the idle rate: %.0f = %.4f per packet -> %s\n",
        label, total, wall, packets, OUR_INTERFACE, *sample.gbits, beyond_idle,
        beyond_idle / static_cast<double>(packets),
        beyond_idle / static_cast<double>(packets) < 0.001 ? "no per-packet allocation"
                                                           : "ALLOCATES per packet");
  }
  return ok;
}

// ---- Report -----------------------------------------------------------------------------

struct Series {
  // Every round's sample for one case and direction, failed runs included.
  std::vector<Sample> samples;
  std::vector<double> gbits() const {
    std::vector<double> values;
    for (const auto& s : samples) {
      if (s.gbits) values.push_back(*s.gbits);
    }
    return values;
  }
  // The median covers successful runs only; if all runs failed it is nullopt, printed as n/a.
  std::optional<double> median_gbits() const {
    auto values = gbits();
    if (values.empty()) return std::nullopt;
    return median(values);
  }
  // Skips failed runs, whose CPU is not a throughput run's. The two medians are taken separately
  // and may come from different rounds. Returns zeros when no run succeeded.
  CpuUse median_cpu(bool ours_side) const {
    std::vector<double> cores, busiest;
    for (const auto& s : samples) {
      if (!s.gbits) continue;
      cores.push_back(ours_side ? s.ours_side.cores : s.peer_side.cores);
      busiest.push_back(ours_side ? s.ours_side.busiest_thread : s.peer_side.busiest_thread);
    }
    if (cores.empty()) return {};
    return {median(cores), median(busiest)};
  }
};

const char* case_label(Case c) {
  switch (c) {
    case Case::veth:
      return "veth, no tunnel (ceiling)";
    case Case::go_to_go:
      return "wireguard-go <-> wireguard-go";
    case Case::ours_to_go:
      return "ours <-> wireguard-go";
  }
  return "";
}

// "n/a" unless both medians exist and the bottom is positive; 9.0 over 10.0 gives "0.900x".
std::string ratio_text(std::optional<double> top, std::optional<double> bottom) {
  if (!top || !bottom || *bottom <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.3fx", *top / *bottom);
  return text;
}

// The first line of the command's output, or "?" if there is none.
std::string tool_version(const char* command) {
  std::string line = rig::run_command({"sh", "-c", command}).output;
  line = line.substr(0, line.find('\n'));
  return line.empty() ? "?" : line;
}

}  // namespace

// Exit 2 for bad arguments; 1 for missing tools, a rig that fails, an interruption or any failed
// measurement; 0 otherwise.
int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: %s [--seconds 1..60] [--rounds 1..20] [--no-alloc]\n", argv[0]);
    return 2;
  }
  // Line buffering makes each round's line appear as soon as it is printed, even through a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (const std::string why = rig::missing_prerequisites(); !why.empty()) {
    std::fprintf(stderr, "tunnel benchmark not run: %s\n", why.c_str());
    return 1;
  }
  if (const std::string missing =
          rig::missing_programs({"wireguard-go", "wg", "iperf3", "ping", "ss", "timeout"});
      !missing.empty()) {
    std::fprintf(stderr, "tunnel benchmark not run: %s\n", missing.c_str());
    return 1;
  }
  // Ctrl-C or SIGTERM ends the run at the next step, so the rig is still taken down.
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // From here on every return runs Rig's destructor, which takes the rig down.
  Rig r;
  if (const std::string error = build_rig(r); !error.empty()) {
    std::fprintf(stderr, "tunnel benchmark: rig failed: %s\n", error.c_str());
    return 1;
  }
  if (const std::string error = start_driver(r, {}); !error.empty()) {
    std::fprintf(stderr, "tunnel benchmark: %s\n", error.c_str());
    return 1;
  }
  // start_driver checked only our tunnel, so the wga-to-wgc path is checked separately.
  if (!rig::eventually(START_LIMIT, [&] { return ping(r.ours, GO_TUNNEL_PEER); })) {
    std::fprintf(stderr, "tunnel benchmark: no ping through wireguard-go <-> wireguard-go\n");
    return 1;
  }

  std::printf(
      "Tunnel throughput: iperf3 TCP, one stream, %d s per run after 1 s omitted, "
      "%d round(s), build %s\n",
      options->seconds, options->rounds, NUVRA_BUILD_TYPE);
  std::printf("rig: %s <-> %s over veth, tunnel MTU %d, %s, %s, %ld CPUs\n", r.ours.name().c_str(),
              r.peer.name().c_str(), TUNNEL_MTU, tool_version("wireguard-go --version").c_str(),
              tool_version("iperf3 --version").c_str(), sysconf(_SC_NPROCESSORS_ONLN));

  const Case cases[] = {Case::veth, Case::go_to_go, Case::ours_to_go};
  const Direction directions[] = {Direction::ours_to_peer, Direction::peer_to_ours};
  std::map<std::pair<Case, Direction>, Series> results;
  bool complete = true;
  // Rounds are outermost, then direction, then case, so each round runs all six combinations back
  // to back; 3 rounds make 18 runs.
  for (int round = 1; round <= options->rounds && !interrupted; ++round) {
    for (Direction d : directions) {
      for (Case c : cases) {
        // The break leaves only the case loop; the next direction breaks at once, and the round
        // condition then ends the run.
        if (interrupted) break;
        Sample sample = measure(r, c, d, options->seconds);
        std::printf("  round %d %-10s %-30s %s\n", round,
                    d == Direction::ours_to_peer ? "ours->peer" : "peer->ours", case_label(c),
                    sample.gbits ? (std::to_string(*sample.gbits).substr(0, 6) + " Gbit/s").c_str()
                                 : ("failed: " + sample.error).c_str());
        // One failed run makes the exit status 1, but the tables are still printed.
        complete = complete && sample.gbits.has_value();
        results[{c, d}].samples.push_back(std::move(sample));
      }
    }
  }
  // Returns before the tables; the Rig's destructor still takes the rig down.
  if (interrupted) {
    std::fprintf(stderr, "tunnel benchmark: interrupted, rig taken down\n");
    return 1;
  }

  std::printf("\nMedian Gbit/s     %-30s %12s %12s\n", "", "ours->peer", "peer->ours");
  for (Case c : cases) {
    std::printf("  %-45s", case_label(c));
    for (Direction d : directions) {
      const auto value = results[{c, d}].median_gbits();
      if (value) {
        std::printf(" %12.3f", *value);
      } else {
        std::printf(" %12s", "n/a");
      }
    }
    std::printf("\n");
  }
  std::printf("\nRatios                                          %12s %12s\n", "ours->peer",
              "peer->ours");
  const auto ratio_row = [&](const char* label, Case top, Case bottom) {
    std::printf("  %-45s", label);
    for (Direction d : directions) {
      std::printf(" %12s",
                  ratio_text(results[{top, d}].median_gbits(), results[{bottom, d}].median_gbits())
                      .c_str());
    }
    std::printf("\n");
  };
  // Above 1.0x means our tunnel moved more than wireguard-go over the same rig.
  ratio_row("ours / wireguard-go (aim: >= 1.0x)", Case::ours_to_go, Case::go_to_go);
  ratio_row("ours / veth", Case::ours_to_go, Case::veth);
  ratio_row("wireguard-go / veth", Case::go_to_go, Case::veth);

  std::printf("\nTunnel CPU, median cores (busiest thread)      %12s %12s\n", "ours->peer",
              "peer->ours");
  // ours_side picks the tunnel process in the "ours" namespace, otherwise the one in "peer".
  const auto cpu_row = [&](const char* label, Case c, bool ours_side) {
    std::printf("  %-45s", label);
    for (Direction d : directions) {
      const CpuUse use = results[{c, d}].median_cpu(ours_side);
      char text[32];
      std::snprintf(text, sizeof text, "%.2f (%.2f)", use.cores, use.busiest_thread);
      std::printf(" %12s", text);
    }
    std::printf("\n");
  };
  cpu_row("our driver (ours)", Case::ours_to_go, true);
  cpu_row("its wireguard-go peer (peer)", Case::ours_to_go, false);
  cpu_row("wireguard-go (ours)", Case::go_to_go, true);
  cpu_row("its wireguard-go peer (peer)", Case::go_to_go, false);

  // Runs last because it replaces the driver. A failed count makes the exit status 1, and
  // --no-alloc skips it.
  if (options->allocations && !report_allocations(r, options->seconds)) complete = false;
  return complete ? 0 : 1;
}
