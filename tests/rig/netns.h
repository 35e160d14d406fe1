// Network-namespace helpers for integration tests that need real peers.
//
// Everything here shells out to iproute2 (`ip`), so it needs root. Each object owns what
// it created and removes it in its destructor, also when a test fails half-way:
//   NetNamespace      a namespace with a unique name, its loopback up, and its own
//                     /etc/netns/<name>/hosts (which `ip netns exec` bind-mounts)
//   connect_veth()    a veth pair between two namespaces (or one and the root namespace)
//   BackgroundProcess a command started inside a namespace, killed by pid on destruction
//
// Typical use:
//   NUVRA_RIG_REQUIRE_ROOT();   // in a GoogleTest body
//   nuvra::rig::NetNamespace client("fetch"), server("fetchsrv");
//   nuvra::rig::connect_veth(client, "198.18.0.1/24", &server, "198.18.0.2/24");
//   client.write_hosts("198.18.0.2 a.test\n");
//   nuvra::rig::BackgroundProcess http(server, {"python3", "server.py"});
//   ASSERT_TRUE(nuvra::rig::wait_for_tcp(client, "198.18.0.2", 8080, 5s));
//   auto out = client.run_output({"./driver", "http://a.test:8080/"});
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rig/ci.h"
#include "rig/process.h"

namespace nuvra::rig {

// Empty when this process can create namespaces (root, `ip` present); otherwise a
// sentence naming what is missing, for GTEST_SKIP or a CI failure.
std::string missing_prerequisites();

class NetNamespace {
 public:
  // Creates "<prefix>-<pid>-<counter>" (prefix up to 8 characters), brings its loopback
  // up and writes an empty hosts file for it. Aborts the test process when creation fails,
  // since nothing after it could run.
  explicit NetNamespace(std::string_view prefix);
  ~NetNamespace();
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  const std::string& name() const { return name_; }

  // Replaces the namespace's hosts file; processes started afterwards with `ip netns
  // exec` (run, run_output, BackgroundProcess) see it as /etc/hosts.
  void write_hosts(std::string_view content) const;

  // Runs argv inside the namespace and waits for it.
  CommandResult run(const std::vector<std::string>& argv) const;
  // Convenience for one-line set-up commands: runs "sh -c <script>" inside the namespace
  // and returns its exit status.
  int sh(const std::string& script) const;

 private:
  std::string name_;
};

// Creates a veth pair: one end in `a` with address `cidr_a` (e.g. "198.18.0.1/24"), the
// other in `b` (or in the root namespace when b is null) with `cidr_b`; both ends up.
// Further addresses can be added with sh("ip addr add ... dev <end>"); the ends are named
// by veth_end_name(). The pair disappears with either namespace. Returns false on failure.
bool connect_veth(const NetNamespace& a, std::string_view cidr_a, const NetNamespace* b,
                  std::string_view cidr_b);
// The interface name of a's end of the veth pair made by connect_veth(a, ...).
std::string veth_end_name(const NetNamespace& ns);

// A command running inside a namespace. The destructor sends SIGTERM, waits up to 2 s,
// then SIGKILLs, and reaps the process.
class BackgroundProcess : public Child {
 public:
  BackgroundProcess(const NetNamespace& ns, const std::vector<std::string>& argv);
  ~BackgroundProcess();
};

// Polls every 20 ms until a TCP connect from inside `ns` to ip:port succeeds, at most
// `timeout`. Returns whether it succeeded.
bool wait_for_tcp(const NetNamespace& ns, std::string_view ip, int port,
                  std::chrono::milliseconds timeout);

// Starts Debian's wireguard-go in the foreground inside `ns` as `interface` (into
// `process`) and waits until `wg` sees the interface, at most `timeout`. Its UAPI socket
// directory is shared by all namespaces, so the name must be unique to the run.
bool start_wireguard_go(const NetNamespace& ns, const std::string& interface,
                        std::optional<BackgroundProcess>& process,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Gives a started wireguard-go interface its settings (`wg set <interface> <settings...>`),
// then `address` (CIDR text) and brings it up. Returns whether every step succeeded.
bool configure_wireguard_go(const NetNamespace& ns, const std::string& interface,
                            const std::vector<std::string>& settings, const std::string& address);

}  // namespace nuvra::rig

// First statement of a GoogleTest body that needs the rig: skips with the reason on a
// developer machine without root, fails under CI=true.
#define NUVRA_RIG_REQUIRE_ROOT()                                                              \
  do {                                                                                        \
    if (auto nuvra_rig_why = ::nuvra::rig::missing_prerequisites(); !nuvra_rig_why.empty()) { \
      NUVRA_RIG_SKIP_OR_FAIL(nuvra_rig_why);                                                  \
    }                                                                                         \
  } while (false)
