// Helper round-trip benchmark: the median and 99th percentile of 1,000 vpn_status calls
// (window process's command body -> helper link -> the real helper process -> reply),
// beside a bare loopback TCP echo to another process that sends and reads back lines of
// the same sizes over the same platform sockets, the two measured in turn. Prints numbers
// and the ratio; exit status 1 only when the helper could not be started.
//
// Run as root (the helper starts directly; otherwise pkexec would ask):
//   build/bench/bench/helper/nuvra_bench_helper [--calls N]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "main/vpn_commands.h"
#include "platform/loopback.h"
#include "vpn_ipc/helper_link.h"
#include "vpn_ipc/line_reader.h"
#include "vpn_ipc/protocol.h"

namespace {

using namespace nuvra;
using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

constexpr int WARM_UP_CALLS = 100;

struct Summary {
  double median_us = 0;
  double p99_us = 0;
};

Summary summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double quantile) {
    return samples[std::min(samples.size() - 1,
                            static_cast<std::size_t>(quantile * samples.size()))];
  };
  return {at(0.5), at(0.99)};
}

template <typename First, typename Second>
void time_pairs(int calls, First&& first, Second&& second, std::vector<double>& first_samples,
                std::vector<double>& second_samples) {
  for (int i = 0; i < WARM_UP_CALLS; ++i) {
    first();
    second();
  }
  const auto timed = [](auto& call) {
    const auto start = Clock::now();
    call();
    return Micros(Clock::now() - start).count();
  };
  for (int i = 0; i < calls; ++i) {
    first_samples.push_back(timed(first));
    second_samples.push_back(timed(second));
  }
}

// A child process that answers each line on one loopback connection with `reply`: the
// bare echo, across processes like the helper link. Started before any thread exists.
struct EchoProcess {
  pid_t pid = -1;
  std::uint16_t port = 0;

  explicit EchoProcess(const std::string& reply) {
    auto listener = std::move(platform::listen_loopback(1).value());
    port = listener->local_port().value();
    pid = fork();
    if (pid != 0) return;
    auto accepted = listener->accept();
    if (!accepted || !*accepted) _exit(1);
    auto* stream = &*accepted;
    auto writer = std::move((*stream)->duplicate().value());
    vpn_ipc::LineReader reader(std::move(*stream));
    std::string line;
    while (reader.read_line(line) && !line.empty()) {
      line.clear();
      if (!writer->write_text(reply)) break;
    }
    _exit(0);
  }
  ~EchoProcess() {
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

void print(const char* name, const Summary& summary) {
  std::printf("  %-34s median %8.1f us   p99 %8.1f us\n", name, summary.median_us, summary.p99_us);
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 1000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--calls") calls = std::max(1, std::atoi(argv[i + 1]));
  }
  if (std::string(NUVRA_BUILD_TYPE) != "Release") {
    std::printf("note: a %s build; take the numbers from a Release build\n", NUVRA_BUILD_TYPE);
  }

  // The same request and reply lines as the helper link carries.
  const auto text = [](const platform::SecretBytes& line) {
    return std::string(line.bytes().begin(), line.bytes().end());
  };
  const std::string request = text(vpn_ipc::secret_line(vpn_ipc::status_request()));
  const std::string reply = text(vpn_ipc::secret_line({{"ok", true}, {"status", "down"}}));
  EchoProcess echo_process(reply);
  auto echo_stream = std::move(platform::connect_loopback(echo_process.port).value());
  auto echo_writer = std::move(echo_stream->duplicate().value());
  vpn_ipc::LineReader echo_reader(std::move(echo_stream));
  std::string line;
  const auto bare_call = [&] {
    (void)echo_writer->write_text(request);
    line.clear();
    (void)echo_reader.read_line(line);
  };

  vpn_ipc::HelperClient helper(vpn_ipc::elevated_launcher(NUVRA_DESKTOP));
  const auto linked = helper.prepare();
  if (!linked || !*linked) {
    std::fprintf(stderr, "the helper did not start: %s\n",
                 linked ? "elevation refused" : linked.error().c_str());
    return 1;
  }
  auto store = platform::make_system_credential_store();
  std::atomic<bool> flag{false};
  const main::VpnCommandContext context{helper, *store, flag};
  const auto helper_call = [&] { (void)main::vpn_status(context); };

  // Interleaved, so that the machine's load weighs on both alike.
  std::vector<double> through_helper, bare;
  time_pairs(calls, helper_call, bare_call, through_helper, bare);
  helper.shutdown();
  echo_writer.reset();
  (void)echo_reader.stream().shutdown_send();

  const Summary ours = summarise(through_helper);
  const Summary echo = summarise(bare);
  std::printf("vpn_status round trip, %d calls (%zu-byte request, %zu-byte reply)\n", calls,
              request.size(), reply.size());
  print("window -> helper -> window", ours);
  print("bare loopback echo", echo);
  std::printf("  ratio (goal: within 2x)            median %8.2fx   p99 %8.2fx\n",
              ours.median_us / echo.median_us, ours.p99_us / echo.p99_us);
  return 0;
}
