// Download and signature check of a large signed update through the updater (check,
// download with progress events, Minisign check, installer written; the recording start
// of the test driver in place of the real one) against `curl -o` of the same file followed
// by `minisign -V`, from the same HTTPS server in a network namespace. Never fails on
// speed.
//
// The two sides run in alternating rounds, each in a fresh process in the client
// namespace, and write the file to the same file system; the reported times are the
// medians. The updater's peak resident memory is printed against the file's size: the
// file must never be held twice.
//
//   nuvra_update_bench [megabytes] [rounds]      (root; defaults 100 and 3)
//   NUVRA_BENCH_WRAP="perf record -g -o /tmp/update.perf" nuvra_update_bench 100 1
//       runs the updater's side under the given wrapper, for profiles
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/median.h"
#include "rig/process.h"
#include "update/update_rig.h"

using nuvra::bench::median;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Sample {
  double seconds = 0;
  long peak_kib = 0;  // largest resident set of the process that did the work
  int exit_code = -1;
};

// Runs argv, its output thrown away, and measures it.
Sample measure(const std::vector<std::string>& argv) {
  Sample sample;
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return sample;
  const auto start = Clock::now();
  nuvra::rig::Child program(argv, {.stdout_fd = null_fd});
  close(null_fd);
  if (!program.started()) return sample;
  sample.exit_code = program.wait();
  sample.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sample.peak_kib = program.usage().ru_maxrss;
  return sample;
}

// The updater's run ends with the installer in a new folder of its temporary directory.
bool installer_written(const fs::path& temp, std::size_t size) {
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(temp, error)) {
    if (entry.path().filename() == "NUVRA-2.0.91-installer.exe") {
      return entry.file_size(error) == size;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 100;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  std::string why_not;
  const auto rig = nuvra::update_test::UpdateRig::start(why_not);
  if (!rig) {
    std::fprintf(stderr, "nuvra_update_bench: %s\n", why_not.c_str());
    return 1;
  }
  const std::size_t size = static_cast<std::size_t>(megabytes) * 1000 * 1000;
  std::string file(size, '\0');
  file[0] = 'M';
  file[1] = 'Z';
  for (std::size_t i = 2; i < size; ++i) file[i] = static_cast<char>((i * 2654435761u) >> 13);
  rig->offer("bench", "2.0.91", std::string(nuvra::update_test::UPDATE_DOWNLOADS) + "bench.exe",
             rig->publish("bench.exe", file));
  file.clear();
  file.shrink_to_fit();

  const std::string ns = rig->client().name();
  const fs::path out = rig->root() / "out";
  const std::string public_key_line = [&] {
    const auto text = nuvra::update_test::read_file(rig->root() / "keys" / "a" / "update.pub");
    const std::size_t line = text->find('\n') + 1;
    return text->substr(line, text->find('\n', line) - line);
  }();

  std::vector<std::string> updater = {"ip", "netns", "exec", ns, "env", "TMPDIR=" + out.string()};
  if (const char* wrap = std::getenv("NUVRA_BENCH_WRAP")) {
    std::istringstream words(wrap);
    for (std::string word; words >> word;) updater.push_back(word);
  }
  updater.push_back(NUVRA_UPDATE_DRIVER);
  for (std::string& arg : rig->driver_args("bench")) updater.push_back(std::move(arg));
  const std::string reference_script =
      "curl -sS --fail --cacert '" + (rig->root() / "ca.pem").string() + "' -o '" +
      (out / "bench.exe").string() + "' " + nuvra::update_test::UPDATE_DOWNLOADS +
      "bench.exe && minisign -V -q -P " + public_key_line + " -m '" + (out / "bench.exe").string() +
      "' -x '" + (rig->root() / "download" / "bench.exe.minisig").string() + "'";
  const std::vector<std::string> reference = {"ip", "netns", "exec",          ns,
                                              "sh", "-c",    reference_script};

  std::vector<double> ours, theirs;
  long peak_kib = 0;
  for (int round = 0; round < rounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      const bool updater_side = (side == 0) == (round % 2 == 0);
      fs::remove_all(out);
      fs::create_directories(out);
      const Sample sample = measure(updater_side ? updater : reference);
      if (sample.exit_code != 0) {
        std::fprintf(stderr, "nuvra_update_bench: the %s side failed (exit %d)\n",
                     updater_side ? "updater" : "curl + minisign", sample.exit_code);
        return 1;
      }
      if (updater_side && !installer_written(out, size)) {
        std::fprintf(stderr, "nuvra_update_bench: the updater did not write the installer\n");
        return 1;
      }
      (updater_side ? ours : theirs).push_back(sample.seconds);
      if (updater_side) peak_kib = std::max(peak_kib, sample.peak_kib);
    }
  }
  fs::remove_all(out);

  const double mb = static_cast<double>(size) / 1e6;
  std::printf("update of %.0f MB over HTTPS in a namespace, median of %d rounds\n", mb, rounds);
  std::printf("  updater (check, download, verify, write):  %.3f s  (%.0f MB/s)\n", median(ours),
              mb / median(ours));
  std::printf("  curl -o, then minisign -V:                 %.3f s  (%.0f MB/s)\n", median(theirs),
              mb / median(theirs));
  std::printf("  ratio updater / (curl + minisign):         %.2f  (below 1 is faster)\n",
              median(ours) / median(theirs));
  std::printf("  updater peak resident memory:              %.0f MB = %.2f x the file\n",
              static_cast<double>(peak_kib) / 1024, static_cast<double>(peak_kib) * 1024 / size);
  return 0;
}
