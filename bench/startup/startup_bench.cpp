// Start-up cost of nuvra-desktop next to a bare WebKitGTK window showing the same page:
// time from process start to the page's first paint on screen, and the proportional
// memory (PSS) of the whole process tree once the page is shown. The two programs start
// in pairs, taking turns at going first so neither gains from the other's warm caches;
// each pair gives one ratio, and the bench prints the median ratio with a 95 % interval,
// and whether start-up is within 10 % of the bare window. It measures and never fails on
// speed. First it reports the size of the interface compiled into this build, compressed
// and as served, against the 2 MB aim.
//
// Between two starts the whole process tree of the last one is ended and waited for (the
// web view's page and network processes outlive their parent for a moment and remove their
// own files as they go), so nothing changes the home folder while it is cleared.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/median.h"
#include "rig/temp_folder.h"
#include "rig/x_server.h"
#include "webview/assets/brotli_decode.h"
#include "webview/assets/embedded_assets.h"

using nuvra::bench::median;
using nuvra::bench::median_with_interval;
using nuvra::bench::MedianInterval;

namespace {

using namespace std::chrono_literals;
using nuvra::rig::Child;
using nuvra::x_rig::XServer;

constexpr int PAIRS = 30;
constexpr std::uint32_t MAGENTA = 0xff00ff;

struct Sample {
  double first_paint_ms = 0;
  double pss_mib = 0;
};

std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> result;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t parent;
    if (rest >> state >> parent) result[std::stoi(name)] = parent;
  }
  return result;
}

double pss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  double value = 0;
  std::string unit;
  while (rollup >> key) {
    if (key == "Pss:") {
      rollup >> value >> unit;
      return value;
    }
    rollup.ignore(1 << 10, '\n');
  }
  return 0;
}

double tree_pss_mib(pid_t root) {
  const auto parent_of = parents();
  std::set<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : parent_of) {
      if (tree.contains(parent) && tree.insert(pid).second) grew = true;
    }
  }
  double total = 0;
  for (pid_t pid : tree) total += pss_kib(pid);
  return total / 1024;
}

// Ends `program` and every process it started, and returns once none of them is left.
// The rig starts a program in a process group of its own, which its children join; one
// signal to the group reaches each member, also one forked while it is sent. The bench is
// the subreaper of what the program leaves behind, so every member ends up the bench's
// child and is reaped here. False when some member is still there after a while.
bool end_process_tree(Child& program) {
  if (!program.started()) return true;
  const pid_t group = program.pid();
  kill(-group, SIGKILL);
  program.kill_now();
  return nuvra::rig::eventually(30s, [group] {
    while (waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    return kill(-group, 0) != 0 && errno == ESRCH;
  });
}

// Empties `home` for the next start. A file that is already gone when its turn comes is
// no failure: the next pass starts again from what is left.
bool fresh_home(const std::filesystem::path& home) {
  constexpr int PASSES = 10;
  std::error_code error;
  for (int pass = 0; pass < PASSES; ++pass) {
    std::filesystem::remove_all(home, error);
    if (error != std::errc::no_such_file_or_directory) break;
  }
  if (!error) std::filesystem::create_directories(home, error);
  if (error) {
    std::printf("startup bench: cannot clear %s: %s\n", home.c_str(), error.message().c_str());
    return false;
  }
  return true;
}

// Starts `argv`, waits for a window titled `title` whose client area shows the page's
// magenta ruler, and measures; nothing (with the reason printed) when that does not happen
// within a minute, or when the program's processes do not end afterwards.
std::optional<Sample> measure(const XServer& server, const std::vector<std::string>& argv,
                              const std::string& title, const std::filesystem::path& home) {
  if (!fresh_home(home)) return std::nullopt;
  const auto started = std::chrono::steady_clock::now();
  Child program(argv, {.env = {"DISPLAY=" + server.display_name(), "WAYLAND_DISPLAY",
                               "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                               "XDG_CACHE_HOME=" + (home / "cache").string(),
                               "ASAN_OPTIONS=detect_leaks=0"}});
  bool painted = nuvra::rig::eventually(60s, [&] {
    for (::Window window : server.find_windows(title)) {
      auto rect = server.client_rect(window);
      if (!rect || !server.is_viewable(window)) continue;
      auto pixel = server.capture({rect->x + 10, rect->y + rect->height / 2, 1, 1});
      if (!pixel.empty() && pixel[0] == MAGENTA) return true;
    }
    return false;
  });
  std::optional<Sample> sample;
  if (painted) {
    sample.emplace();
    sample->first_paint_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    // Let the page settle (scripts, fonts) before reading memory.
    std::this_thread::sleep_for(1s);
    sample->pss_mib = tree_pss_mib(program.pid());
  } else {
    std::printf("startup bench: %s did not show its page within a minute\n", title.c_str());
  }
  if (!end_process_tree(program)) {
    std::printf("startup bench: the processes of %s did not end within 30 s\n", title.c_str());
    return std::nullopt;
  }
  return sample;
}

// What the whole interface may weigh inside the executable.
constexpr double COMPRESSED_AIM_BYTES = 2'000'000;

// Compressed: the Brotli streams the executable holds (identical files share one).
// Decompressed: the bytes the web view is served, every file counted.
void report_asset_sizes() {
  const nuvra::webview::AssetProvider& assets = nuvra::webview::embedded_assets();
  std::set<const std::uint8_t*> streams;
  std::size_t compressed = 0;
  std::size_t decompressed = 0;
  for (const nuvra::webview::EmbeddedAsset& asset : assets.assets()) {
    auto body = nuvra::webview::brotli_decompress({asset.data, asset.size});
    if (!body) {
      std::printf("embedded %.*s does not decompress: %s\n", static_cast<int>(asset.key.size()),
                  asset.key.data(), body.error().c_str());
      continue;
    }
    decompressed += body->size();
    if (streams.insert(asset.data).second) compressed += asset.size;
  }
  std::printf(
      "embedded interface: %zu files, %.1f KiB compressed, %.1f KiB decompressed, "
      "ratio %.2f\n",
      assets.assets().size(), compressed / 1024.0, decompressed / 1024.0,
      compressed == 0 ? 0.0 : static_cast<double>(decompressed) / compressed);
  std::printf("compressed size against the 2 MB aim: ratio %.2f (%s)\n",
              compressed / COMPRESSED_AIM_BYTES,
              compressed < COMPRESSED_AIM_BYTES ? "within" : "over");
}

}  // namespace

int main() {
  // What a program leaves behind when it ends comes to the bench, to be waited for.
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::printf("startup bench: cannot become a subreaper: %s\n", std::strerror(errno));
    return 1;
  }
  report_asset_sizes();
  if (const std::string missing = nuvra::x_rig::missing_prerequisites(); !missing.empty()) {
    std::printf("startup bench skipped: %s\n", missing.c_str());
    return 0;
  }
  XServer server(1700, 1000);
  const nuvra::rig::TempFolder folder("nuvra-startup-bench");
  if (folder.path().empty()) {
    std::printf("startup bench: cannot make a temporary folder\n");
    return 1;
  }
  const std::filesystem::path home = folder.path() / "home";
  const std::string page = "file://" NUVRA_FIXTURE_PAGE;

  std::vector<double> paint[2];
  std::vector<double> pss[2];
  std::vector<double> paint_ratio;
  std::vector<double> pss_ratio;
  for (int pair = 0; pair < PAIRS; ++pair) {
    std::optional<Sample> ours;
    std::optional<Sample> bare;
    if (pair % 2 == 0) {
      ours = measure(server, {NUVRA_FIXTURE_PROGRAM}, "NUVRA", home);
      bare = measure(server, {NUVRA_BARE_WINDOW, page}, "BARE", home);
    } else {
      bare = measure(server, {NUVRA_BARE_WINDOW, page}, "BARE", home);
      ours = measure(server, {NUVRA_FIXTURE_PROGRAM}, "NUVRA", home);
    }
    if (!ours || !bare) return 1;
    paint[0].push_back(ours->first_paint_ms);
    paint[1].push_back(bare->first_paint_ms);
    pss[0].push_back(ours->pss_mib);
    pss[1].push_back(bare->pss_mib);
    paint_ratio.push_back(ours->first_paint_ms / bare->first_paint_ms);
    pss_ratio.push_back(ours->pss_mib / bare->pss_mib);
  }

  const MedianInterval paint_ratios = median_with_interval(paint_ratio);
  const MedianInterval pss_ratios = median_with_interval(pss_ratio);
  std::printf("%d pairs, taking turns at starting first (this build's flags apply to both)\n",
              PAIRS);
  std::printf(
      "start to first paint: nuvra-desktop %.0f ms, bare WebKitGTK %.0f ms (medians); "
      "pairwise ratio %.3f, 95 %% interval %.3f to %.3f\n",
      median(paint[0]), median(paint[1]), paint_ratios.median, paint_ratios.low, paint_ratios.high);
  std::printf(
      "process tree PSS:     nuvra-desktop %.1f MiB, bare WebKitGTK %.1f MiB (medians); "
      "pairwise ratio %.3f, 95 %% interval %.3f to %.3f\n",
      median(pss[0]), median(pss[1]), pss_ratios.median, pss_ratios.low, pss_ratios.high);
  constexpr double ALLOWED = 1.10;
  const char* verdict = paint_ratios.high <= ALLOWED ? "within 10 % of the bare window"
                        : paint_ratios.low > ALLOWED
                            ? "more than 10 % slower than the bare window"
                            : "not settled by this run (the interval spans 1.10)";
  std::printf("start-up: %s\n", verdict);
  return 0;
}
