/*
 * Shared helpers for the road tests: checks that the needed tools exist and that the build pins
 * the test service key, makes a throwaway CA and an API certificate on that key, finds the
 * program's window by title, saves window screenshots, and kills leftover processes in a network
 * namespace. make_api_certificates relies on the same pinned key that why_road_cannot_run checks.
 */
#include "e2e/road_service.h"

#include <fstream>
#include <sstream>

#include "build_settings.h"

namespace nuvra::e2e {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

namespace {

bool test_key_pinned() {
  // The pin is the base64 SHA-256 of the test key's public key in DER form.
  const std::string pin =
      trimmed(rig::run_command({"sh", "-c",
                                "openssl pkey -in '" NUVRA_TEST_SERVICE_KEY
                                "' -pubout -outform DER | openssl dgst -sha256 -binary | base64"})
                  .output);
  // Both pinned hashes must be the test key's; an empty pin, from a failed openssl run, is never a
  // match.
  return !pin.empty() && settings::PINNED_SPKI_HASHES == pin + "," + pin;
}

}  // namespace

std::string why_road_cannot_run(std::initializer_list<const char*> tools) {
  std::string missing = rig::missing_programs(
      {"openssl", "python3", "dbus-run-session", "gnome-keyring-daemon", "secret-tool", "iconv"});
  if (const std::string also = rig::missing_programs(tools); !also.empty()) {
    // The two lists are joined with "; " only when both are non-empty.
    missing += (missing.empty() ? "" : "; ") + also;
  }
  if (!missing.empty()) return missing;
  if (!test_key_pinned()) {
    return "this build does not pin the test service key (NUVRA_TEST_SERVICE_PINS=ON)";
  }
  return "";
}

bool make_api_certificates(const std::filesystem::path& dir) {
  const std::string key = NUVRA_TEST_SERVICE_KEY;
  const std::string host(settings::API_HOST);
  const std::string script =
      "set -e; cd '" + dir.string() + "'\n" +
      "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ca.key 2>/dev/null\n"
      "openssl req -x509 -new -key ca.key -subj /CN=road-ca -days 2 -out ca.pem\n"
      "openssl req -new -key '" +
      key + "' -subj /CN=" + host + " -out api.csr\n" + "printf 'subjectAltName=DNS:%s\\n' '" +
      host +
      "' > api.ext\n"
      "openssl x509 -req -in api.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile "
      "api.ext -out api.pem 2>/dev/null\n";
  return rig::run_command({"sh", "-c", script}).exit_code == 0;
}

::Window wait_for_titled_window(DesktopSession& session, std::chrono::milliseconds limit) {
  ::Window window = 0;
  rig::eventually(limit, [&] {
    for (::Window w : session.x().find_windows(WINDOW_TITLE)) {
      if (session.x().is_viewable(w)) window = w;
    }
    return window != 0;
  });
  return window;
}

void save_screenshot(const x_rig::XServer& x, ::Window window, const std::filesystem::path& to) {
  const auto rect = x.client_rect(window);
  if (!rect) return;
  const auto pixels = x.capture(*rect);
  std::ofstream out(to, std::ios::binary);
  out << "P6\n" << rect->width << " " << rect->height << "\n255\n";
  for (std::uint32_t pixel : pixels) {
    // Each pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the top byte is
    // dropped.
    const char rgb[3] = {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8),
                         static_cast<char>(pixel)};
    out.write(rgb, 3);
  }
}

NamespaceReaper::~NamespaceReaper() {
  // xargs -r runs no kill when the namespace has no pids left.
  rig::run_command({"sh", "-c", "ip netns pids " + ns.name() + " | xargs -r kill -9"});
}

}  // namespace nuvra::e2e
