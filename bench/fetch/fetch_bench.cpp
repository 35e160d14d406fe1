// Requests per second of small GETs through guarded_fetch (checks, own resolution thread,
// a fresh libcurl handle per hop) against bare libcurl loops, every side making a new
// connection per request against the same HTTP server in a network namespace. Never fails
// on speed.
//
// The bare loop is held to the same rules as the guard's client where they cost something:
// HTTP/1.1, no proxy, a new connection per request and a real name lookup per request
// (libcurl's own DNS cache off, so its threaded resolver runs getaddrinfo every time, as the
// guard's resolver thread does). It keeps one easy handle, so the handle set-up of the guard
// counts against the guard. It keeps each body in memory, as any client that returns a body
// must, making room for an announced length at the first bytes as the guard's client does;
// the ratio is against that loop. The loop that throws the body away (the bench's peer
// until bodies were kept) runs beside it, so what keeping a large body costs shows apart
// from what the guard costs.
//
// The sides run in alternating rounds so that drift of the machine (other load, the server
// warming up) hits all alike, and which side goes first turns with each round; the reported
// rates are the medians of the rounds. Process CPU time per request (all threads) is printed too:
// it is the client's own cost and is much less noisy than the wall-clock rate, which the test
// server dominates.
//
//   nuvra_fetch_bench [requests] [rounds] [all|bare|bare-discard|guarded] [path]
//       root: sets up the namespaces, then re-runs itself inside the client namespace;
//       path is a route of tests/net/fetch_test_server.py, e.g. /bytes/4000000
//   NUVRA_BENCH_WRAP="valgrind --tool=callgrind" nuvra_fetch_bench 200 1 guarded
//       runs one side only under the given wrapper, for profiles
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/median.h"
#include "http/curl_setup.h"
#include "net/guarded_fetch.h"
#include "rig/netns.h"

using nuvra::bench::median;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* HOSTS_LINE = "198.18.0.2 bench.test\n";
constexpr const char* BASE_URL = "http://bench.test:8080";

// The URL every side fetches: the server's echo route unless another path is given.
std::string g_url = std::string(BASE_URL) + "/echo";

struct Sample {
  double rate = 0;            // requests per second, wall clock
  double cpu_us_per_req = 0;  // process CPU time (all threads) per request
};

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename Body>
Sample measure(int requests, const char* what, Body body) {
  const double cpu_start = process_cpu_seconds();
  const auto start = Clock::now();
  int ok = 0;
  for (int i = 0; i < requests; ++i) ok += body() ? 1 : 0;
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  const double cpu = process_cpu_seconds() - cpu_start;
  if (ok != requests) std::fprintf(stderr, "%s: %d of %d failed\n", what, requests - ok, requests);
  return {requests / elapsed.count(), cpu * 1e6 / requests};
}

enum class Side { bare_kept, bare_discarded, guarded };

constexpr const char* SIDE_NAMES[] = {"bare", "bare-discard", "guarded"};
constexpr int SIDES = static_cast<int>(std::size(SIDE_NAMES));

// One response's body as the bare loop keeps it.
struct KeptBody {
  CURL* easy = nullptr;
  std::string bytes;
};

std::size_t keep(char* data, std::size_t size, std::size_t count, void* user) {
  auto& body = *static_cast<KeptBody*>(user);
  if (body.bytes.empty()) {
    curl_off_t announced = -1;
    if (curl_easy_getinfo(body.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0) {
      body.bytes.reserve(static_cast<std::size_t>(announced));
    }
  }
  body.bytes.append(data, size * count);
  return size * count;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

Sample bare_curl(int requests, bool keep_body) {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, g_url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  Sample sample;
  if (keep_body) {
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep);
    sample = measure(requests, "bare libcurl", [&] {
      // A fresh buffer per response, handed over and released as a caller's would be.
      KeptBody body{easy, {}};
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
      return curl_easy_perform(easy) == CURLE_OK;
    });
  } else {
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    sample = measure(requests, "bare libcurl, body discarded",
                     [&] { return curl_easy_perform(easy) == CURLE_OK; });
  }
  curl_easy_cleanup(easy);
  return sample;
}

Sample guarded(int requests) {
  return measure(requests, "guarded_fetch", [] {
    return nuvra::net::guarded_fetch(
               nuvra::net::HttpFetchRequest{g_url, std::nullopt, std::nullopt, std::nullopt})
        .ok();
  });
}

Sample run(Side side, int requests) {
  switch (side) {
    case Side::bare_kept:
      return bare_curl(requests, true);
    case Side::bare_discarded:
      return bare_curl(requests, false);
    case Side::guarded:
      return guarded(requests);
  }
  return {};
}

int inner(int requests, int rounds, const std::string& only) {
  if (nuvra::http::curl_global_ready() != CURLE_OK) {
    std::fprintf(stderr, "libcurl could not be set up\n");
    return 1;
  }
  for (int side = 0; side < SIDES; ++side) {
    if (only == SIDE_NAMES[side]) {
      run(static_cast<Side>(side), requests);
      return 0;
    }
  }
  for (int side = 0; side < SIDES; ++side) run(static_cast<Side>(side), 20);  // warm-up
  const int per_round = std::max(1, requests / rounds);
  std::vector<double> rate[SIDES], cpu[SIDES], ratio_kept, ratio_discarded;
  for (int round = 0; round < rounds; ++round) {
    // Turn which side goes first, so that none always follows another's load.
    Sample samples[SIDES];
    for (int turn = 0; turn < SIDES; ++turn) {
      const int side = (round + turn) % SIDES;
      samples[side] = run(static_cast<Side>(side), per_round);
    }
    for (int side = 0; side < SIDES; ++side) {
      rate[side].push_back(samples[side].rate);
      cpu[side].push_back(samples[side].cpu_us_per_req);
    }
    const double guarded_rate = samples[static_cast<int>(Side::guarded)].rate;
    ratio_kept.push_back(guarded_rate / samples[static_cast<int>(Side::bare_kept)].rate);
    ratio_discarded.push_back(guarded_rate / samples[static_cast<int>(Side::bare_discarded)].rate);
  }
  const auto rate_of = [&](Side side) { return median(rate[static_cast<int>(side)]); };
  const auto cpu_of = [&](Side side) { return median(cpu[static_cast<int>(side)]); };
  std::printf("%d rounds of %d requests per side, medians (new connections on every side):\n",
              rounds, per_round);
  std::printf("bare libcurl, body kept:        %8.1f requests/s  %7.1f us CPU/request\n",
              rate_of(Side::bare_kept), cpu_of(Side::bare_kept));
  std::printf("bare libcurl, body discarded:   %8.1f requests/s  %7.1f us CPU/request\n",
              rate_of(Side::bare_discarded), cpu_of(Side::bare_discarded));
  std::printf("guarded_fetch:                  %8.1f requests/s  %7.1f us CPU/request\n",
              rate_of(Side::guarded), cpu_of(Side::guarded));
  std::printf(
      "ratio guarded/bare:             %8.3f (median of per-round ratios; "
      "against the discarding loop %.3f)\n",
      median(ratio_kept), median(ratio_discarded));
  std::printf("CPU cost guarded/bare:          %8.3f (against the discarding loop %.3f)\n",
              cpu_of(Side::guarded) / cpu_of(Side::bare_kept),
              cpu_of(Side::guarded) / cpu_of(Side::bare_discarded));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--inner") {
    g_url = std::string(BASE_URL) + argv[5];
    return inner(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
  }
  const int requests = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const std::string only = argc > 3 ? argv[3] : "all";
  if (only != "all" &&
      std::find(std::begin(SIDE_NAMES), std::end(SIDE_NAMES), only) == std::end(SIDE_NAMES)) {
    std::fprintf(stderr,
                 "usage: nuvra_fetch_bench [requests] [rounds] "
                 "[all|bare|bare-discard|guarded] [path]\n");
    return 2;
  }
  const std::string path = argc > 4 ? argv[4] : "/echo";
  if (auto why = nuvra::rig::missing_prerequisites(); !why.empty()) {
    std::fprintf(stderr, "fetch bench skipped: %s\n", why.c_str());
    return 0;
  }
  nuvra::rig::NetNamespace client("benchc"), server("benchs");
  if (!nuvra::rig::connect_veth(client, "198.18.0.1/24", &server, "198.18.0.2/24")) return 1;
  client.write_hosts(HOSTS_LINE);
  nuvra::rig::BackgroundProcess http(
      server, {"python3", NUVRA_SOURCE_DIR "/tests/net/fetch_test_server.py", "8080"});
  if (!nuvra::rig::wait_for_tcp(client, "198.18.0.2", 8080, std::chrono::seconds(10))) return 1;
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  self[length] = '\0';
  std::vector<std::string> command;
  if (const char* wrap = std::getenv("NUVRA_BENCH_WRAP"); wrap != nullptr) {
    std::istringstream words(wrap);
    for (std::string word; words >> word;) command.push_back(word);
  }
  command.insert(command.end(),
                 {self, "--inner", std::to_string(requests), std::to_string(rounds), only, path});
  auto result = client.run(command);
  std::fputs(result.output.c_str(), stdout);
  return result.exit_code;
}
