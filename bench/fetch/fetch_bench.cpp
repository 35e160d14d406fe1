// Requests per second of small GETs through guarded_fetch (checks, own resolution thread,
// a fresh libcurl handle per hop) against a bare libcurl loop on one handle, both making a
// new connection per request against the same HTTP server in a network namespace. Prints both rates
// and their ratio; never fails on speed.
//
//   nuvra_fetch_bench [requests]      (root: sets up the namespaces, then re-runs itself
//                                      inside the client namespace)
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/guard.h"
#include "rig/netns.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHostsLine = "198.18.0.2 bench.test\n";
constexpr const char* kUrl = "http://bench.test:8080/echo";

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

double bare_curl_rate(int requests) {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, kUrl);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  // A new connection per request, as every hop of the guard makes one.
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  auto start = Clock::now();
  int ok = 0;
  for (int i = 0; i < requests; ++i) ok += curl_easy_perform(easy) == CURLE_OK;
  std::chrono::duration<double> elapsed = Clock::now() - start;
  curl_easy_cleanup(easy);
  if (ok != requests)
    std::fprintf(stderr, "bare libcurl: %d of %d failed\n", requests - ok, requests);
  return requests / elapsed.count();
}

double guarded_rate(int requests) {
  auto start = Clock::now();
  int ok = 0;
  for (int i = 0; i < requests; ++i) {
    ok += nuvra::net::guarded_fetch(
              nuvra::net::HttpFetchRequest{kUrl, std::nullopt, std::nullopt, std::nullopt})
              .ok();
  }
  std::chrono::duration<double> elapsed = Clock::now() - start;
  if (ok != requests)
    std::fprintf(stderr, "guarded_fetch: %d of %d failed\n", requests - ok, requests);
  return requests / elapsed.count();
}

int inner(int requests) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  bare_curl_rate(10);  // warm-up
  double bare = bare_curl_rate(requests);
  double guarded = guarded_rate(requests);
  std::printf("bare libcurl (new connections): %8.1f requests/s\n", bare);
  std::printf("guarded_fetch:                   %8.1f requests/s\n", guarded);
  std::printf("ratio guarded/bare:              %8.3f\n", guarded / bare);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--inner") return inner(std::atoi(argv[2]));
  const int requests = argc > 1 ? std::atoi(argv[1]) : 500;
  if (auto why = nuvra::rig::missing_prerequisites(); !why.empty()) {
    std::fprintf(stderr, "fetch bench skipped: %s\n", why.c_str());
    return 0;
  }
  nuvra::rig::NetNamespace client("benchc"), server("benchs");
  if (!nuvra::rig::connect_veth(client, "198.18.0.1/24", &server, "198.18.0.2/24")) return 1;
  client.write_hosts(kHostsLine);
  nuvra::rig::BackgroundProcess http(
      server, {"python3", NUVRA_SOURCE_DIR "/tests/net/fetch_test_server.py", "8080"});
  if (!nuvra::rig::wait_for_tcp(client, "198.18.0.2", 8080, std::chrono::seconds(10))) return 1;
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  self[length] = '\0';
  auto result = client.run({self, "--inner", std::to_string(requests)});
  std::fputs(result.output.c_str(), stdout);
  return result.exit_code;
}
