// Test driver: runs one guarded fetch from the command line, as the `http_fetch` command
// would, and prints the JSON answer (exit 0) or the error text (exit 1). Integration tests
// run it inside a network namespace. Not shipped.
//
//   nuvra_fetch_driver <url> [--method M] [--header NAME VALUE]... [--body TEXT]
//                      [--deadline-ms N] [--tunnel-up] [--summary] [--check-leaks]
//
// --summary prints {"status", "headers", "body_bytes"} instead of the body itself.
// --check-leaks exits 3 when threads or file descriptors outlive the fetch.
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "net/guarded_fetch.h"
#include "net/http_fetch.h"
#include "net/tunnel_flag.h"

namespace {

int count_entries(const char* directory) {
  int count = 0;
  if (DIR* dir = opendir(directory)) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

int usage() {
  std::cerr
      << "usage: nuvra_fetch_driver <url> [--method M] [--header NAME VALUE]... [--body TEXT]\n"
         "       [--deadline-ms N] [--tunnel-up] [--summary] [--check-leaks]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  nuvra::net::HttpFetchRequest request{argv[1], std::nullopt, std::nullopt, std::nullopt};
  auto deadline = nuvra::net::FETCH_DEADLINE;
  bool summary = false, check_leaks = false;
  for (int i = 2; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--method" && i + 1 < argc) {
      request.method = argv[++i];
    } else if (option == "--header" && i + 2 < argc) {
      if (!request.headers) request.headers.emplace();
      request.headers->emplace_back(argv[i + 1], argv[i + 2]);
      i += 2;
    } else if (option == "--body" && i + 1 < argc) {
      request.body = argv[++i];
    } else if (option == "--deadline-ms" && i + 1 < argc) {
      deadline = std::chrono::milliseconds(std::stol(argv[++i]));
    } else if (option == "--tunnel-up") {
      nuvra::net::vpn_tunnel_up.store(true);
    } else if (option == "--summary") {
      summary = true;
    } else if (option == "--check-leaks") {
      check_leaks = true;
    } else {
      return usage();
    }
  }

  const int fds_before = count_entries("/proc/self/fd");
  nuvra::net::FetchEnvironment environment{nuvra::net::system_transport()};
  environment.deadline = deadline;
  auto response = nuvra::net::guarded_fetch(std::move(request), environment);
  if (!response) {
    std::cout << response.error() << std::flush;
  } else if (summary) {
    auto answer = nuvra::net::to_json(*response);
    answer.erase("body");
    answer["body_bytes"] = response->body.size();
    std::cout << answer.dump() << std::flush;
  } else {
    std::cout << nuvra::net::to_json(*response).dump() << std::flush;
  }

  if (check_leaks) {
    // A resolver thread may still be on its way out after delivering its answer.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (count_entries("/proc/self/task") > 1 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int threads = count_entries("/proc/self/task");
    int fds = count_entries("/proc/self/fd");
    if (threads > 1 || fds != fds_before) {
      std::cerr << "leak: " << threads << " threads, " << fds << " fds (before " << fds_before
                << ")\n";
      return 3;
    }
  }
  return response ? 0 : 1;
}
