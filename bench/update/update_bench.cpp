// Download and signature check of a large signed update through the updater (check,
// download with progress events, Minisign check, installer written; the recording start
// of the test driver in place of the real one) against curl doing the same two requests
// (the manifest, then the file to disk) followed by `minisign -V`, from the same HTTPS
// server in a network namespace. Never fails on speed.
//
// The two sides run in pairs, taking turns at going first so that neither gains from the
// other's warm caches, each in a fresh process in the client namespace, writing the file
// to the same file system, with the dirty pages of the pair before written out first. Each
// pair gives one ratio; the bench prints the median ratio with a 95 % interval, the median
// wall and CPU times of each side, and the updater's peak resident memory against the
// file's size: the file must never be held twice.
//
// The updater touches about twice the memory of the other side (the file held until its
// signature is checked, then written). On a virtual machine that hands free memory back to
// its host, a first touch of such memory costs a host fault, and how much of it is cold
// differs from run to run: there the spread of the pairs is wide, and the interval says so.
//
//   nuvra_update_bench [megabytes] [pairs]      (root; defaults 100 and 30)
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
using nuvra::bench::median_with_interval;
using nuvra::bench::MedianInterval;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Sample {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time of the process and its children
  long peak_kib = 0;       // largest resident set of the process that did the work
  int exit_code = -1;
};

double seconds_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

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
  sample.cpu_seconds = seconds_of(program.usage().ru_utime) + seconds_of(program.usage().ru_stime);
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

struct Side {
  const char* name;
  std::vector<std::string> argv;
  bool is_updater;
  std::vector<double> seconds;
  std::vector<double> cpu_seconds;
};

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 100;
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 30;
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
  const std::string download = std::string(nuvra::update_test::UPDATE_DOWNLOADS) + "bench.exe";
  rig->offer("bench", "2.0.91", download, rig->publish("bench.exe", file));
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
  // The manifest as the updater asks for it (its answer is not needed: the signature file
  // is at hand), then the file, over two connections as the updater makes them.
  const std::string manifest =
      std::string(nuvra::update_test::UPDATE_API) + "bench?target=windows-x86_64&current=2.0.90";
  const std::string reference_script =
      "curl -sS --fail --cacert '" + (rig->root() / "ca.pem").string() + "' -o /dev/null '" +
      manifest + "' -o '" + (out / "bench.exe").string() + "' " + download +
      " && minisign -V -q -P " + public_key_line + " -m '" + (out / "bench.exe").string() +
      "' -x '" + (rig->root() / "download" / "bench.exe.minisig").string() + "'";

  Side sides[2] = {
      {"updater", updater, true, {}, {}},
      {"curl + minisign", {"ip", "netns", "exec", ns, "sh", "-c", reference_script}, false, {}, {}},
  };
  std::vector<double> ratios;
  long peak_kib = 0;
  for (int pair = 0; pair < pairs; ++pair) {
    for (int turn = 0; turn < 2; ++turn) {
      Side& side = sides[(pair + turn) % 2];
      fs::remove_all(out);
      fs::create_directories(out);
      // The previous run's file goes to disk now, not while this one is measured.
      sync();
      const Sample sample = measure(side.argv);
      if (sample.exit_code != 0) {
        std::fprintf(stderr, "nuvra_update_bench: the %s side failed (exit %d)\n", side.name,
                     sample.exit_code);
        return 1;
      }
      if (side.is_updater && !installer_written(out, size)) {
        std::fprintf(stderr, "nuvra_update_bench: the updater did not write the installer\n");
        return 1;
      }
      side.seconds.push_back(sample.seconds);
      side.cpu_seconds.push_back(sample.cpu_seconds);
      if (side.is_updater) peak_kib = std::max(peak_kib, sample.peak_kib);
    }
    ratios.push_back(sides[0].seconds.back() / sides[1].seconds.back());
  }
  fs::remove_all(out);

  const double mb = static_cast<double>(size) / 1e6;
  std::printf(
      "update of %.0f MB over HTTPS in a namespace: %d pairs, taking turns at going first\n", mb,
      pairs);
  for (const Side& side : sides) {
    const double seconds = median(side.seconds);
    std::printf("  %-16s %.3f s (%.0f MB/s), CPU %.3f s (medians)\n", side.name, seconds,
                mb / seconds, median(side.cpu_seconds));
  }
  const MedianInterval ratio = median_with_interval(ratios);
  std::printf(
      "  time ratio updater / (curl + minisign): pairwise median %.3f, 95 %% interval %.3f to "
      "%.3f (below 1 is faster)\n",
      ratio.median, ratio.low, ratio.high);
  std::printf("  updater peak resident memory: %.0f MB = %.2f x the file\n",
              static_cast<double>(peak_kib) / 1024, static_cast<double>(peak_kib) * 1024 / size);
  return 0;
}
