/*
 * Launches the elevated helper with a loopback port and a random hex token, accepts connections
 * until one sends that token, and keeps that connection as the link for one-line JSON requests.
 * prepare holds its own lock through launch and accept, and reuses a link only when a status
 * request still answers on it. Any failed write, read or parse in request drops the link, so the
 * next prepare launches again. The connect deadline is measured on the injected clock from when
 * the launch reports that its elevation step ended.
 */
#include "vpn_ipc/helper_link.h"

#include <sodium.h>

#include <array>
#include <thread>

#include "base/text.h"
#include "platform/random.h"
#include "platform/secret_wipe.h"

namespace nuvra::vpn_ipc {
namespace {

// The HELPER_TOKEN_BYTES random bytes become twice as many hex characters, and the raw bytes are
// wiped once encoded.
Result<std::string> make_token() {
  std::array<std::uint8_t, HELPER_TOKEN_BYTES> bytes{};
  if (const Status drawn = platform::fill_random(bytes); !drawn) {
    return Error{"token: " + drawn.error()};
  }
  std::string token(HELPER_TOKEN_BYTES * 2, '\0');
  // token.size() + 1 leaves room for the terminator sodium_bin2hex writes, which lands in the
  // string's own terminating slot.
  sodium_bin2hex(token.data(), token.size() + 1, bytes.data(), bytes.size());
  platform::wipe_secret(bytes.data(), bytes.size());
  return token;
}

bool same_token(std::string_view line, const std::string& token) {
  // The length is checked first; sodium_memcmp then compares in time independent of where bytes
  // differ.
  return line.size() == token.size() && sodium_memcmp(line.data(), token.data(), token.size()) == 0;
}

// A failure of the elevation step, at its start or while the helper is awaited.
Error elevation_failure(std::string_view system_text) {
  return Error{"powershell: " + std::string(system_text)};
}

// The prepare's result when the elevation step has settled it without a helper.
std::optional<Result<bool>> settled_without_helper(const platform::LaunchStatus& status) {
  // A refused elevation is a plain false, not an error; a running or started launch gives nullopt
  // and the caller keeps waiting.
  if (status.state == platform::LaunchState::refused) return false;
  if (status.state == platform::LaunchState::failed) return elevation_failure(status.error);
  return std::nullopt;
}

}  // namespace

HelperLauncher elevated_launcher(std::optional<std::filesystem::path> program,
                                 ElevatedStarter starter) {
  // Captures by value so the launcher outlives this call; with no program it resolves the running
  // executable at each launch.
  return [program, starter](
             std::uint16_t port,
             const std::string& token) -> Result<std::unique_ptr<platform::HelperLaunch>> {
    std::filesystem::path path;
    if (program) {
      path = *program;
    } else {
      NUVRA_ASSIGN_OR_RETURN(path, platform::executable_path());
    }
    platform::HelperLaunchRequest request;
    request.program = path;
    request.arguments = {"--vpn-helper", std::to_string(port), token};
    auto launch = starter(request);
    if (!launch) return elevation_failure(launch.error());
    return launch;
  };
}

HelperClient::HelperClient(HelperLauncher launcher, HelperWaits waits, SteadyNow now)
    : launcher_(std::move(launcher)), waits_(waits), now_(std::move(now)) {}

bool HelperClient::linked() {
  std::lock_guard lock(link_mutex_);
  return link_.has_value();
}

Result<bool> HelperClient::prepare() {
  std::lock_guard prepare_lock(prepare_mutex_);
  // A failed status exchange has already dropped the link, so the code falls through to a fresh
  // launch.
  if (linked() && request(status_request())) return true;

  auto listener = platform::listen_loopback(HELPER_LISTEN_BACKLOG);
  if (!listener) return Error{"loopback: " + listener.error()};
  NUVRA_ASSIGN_OR_RETURN(const std::uint16_t port, (*listener)->local_port());
  // The token stays in its Result, the one copy wiped below.
  auto token = make_token();
  if (!token) return std::move(token).take_error();
  auto launch = launcher_(port, *token);
  Result<bool> outcome = launch ? accept_helper(**listener, **launch, *token)
                                : Result<bool>(std::move(launch).take_error());
  // Wiped on both paths, once accept_helper no longer needs it.
  platform::wipe_secret_text(*token);
  return outcome;
}

Result<bool> HelperClient::accept_helper(platform::LoopbackListener& listener,
                                         platform::HelperLaunch& launch, const std::string& token) {
  if (auto settled = settled_without_helper(launch.status())) return std::move(*settled);
  // Non-blocking accepts let the loop check the launch status and the deadline between
  // connections.
  NUVRA_RETURN_IF_ERROR(listener.set_nonblocking());
  for (;;) {
    NUVRA_ASSIGN_OR_RETURN(std::unique_ptr<platform::TcpStream> stream, listener.accept());
    if (!stream) {
      // While the elevation step runs there is no limit; once it has ended, the deadline
      // counts from its end.
      const platform::LaunchStatus status = launch.status();
      if (auto settled = settled_without_helper(status)) return std::move(*settled);
      // Example: elevation ended at 7 s with the 20 s deadline; the first empty accept seen after
      // 27 s gives up.
      if (status.state == platform::LaunchState::started &&
          now_() > status.ended_at + waits_.connect_deadline) {
        return Error{"o ajudante da VPN não respondeu"};
      }
      std::this_thread::sleep_for(HELPER_ACCEPT_POLL);
      continue;
    }
    (void)stream->set_blocking(true);
    // The reader owns a duplicate handle and the original stays for writing; a time-out set
    // through either handle applies to the one socket.
    NUVRA_ASSIGN_OR_RETURN(auto duplicate, stream->duplicate());
    (void)duplicate->set_receive_timeout(waits_.token);
    LineReader reader(std::move(duplicate));
    std::string line;
    // A line longer than the buffer cannot be the token and is not read to its end.
    (void)reader.read_line(line, LINE_READER_CAPACITY);
    // A line that fills the whole buffer without a newline was cut off, and it is rejected even if
    // its start matches.
    const bool cut_short = line.size() == LINE_READER_CAPACITY && !line.ends_with('\n');
    const bool proven = !cut_short && same_token(trim_unicode_white_space(line), token);
    platform::wipe_secret_text(line);
    // A wrong or silent connection closes when its stream and reader leave scope, and accepting
    // resumes.
    if (!proven) continue;
    (void)reader.stream().set_receive_timeout(waits_.reply);
    std::lock_guard lock(link_mutex_);
    // Any old link is closed before the new one takes its place.
    link_.reset();
    link_.emplace(Link{std::move(stream), std::move(reader)});
    return true;
  }
}

Result<nlohmann::json> HelperClient::request(const HelperRequest& request) {
  std::lock_guard lock(link_mutex_);
  if (!link_) return Error{"VPN não preparada"};
  const Status written = link_->stream->write_all(secret_line(request).bytes());
  if (!written) {
    link_.reset();
    return Error{written.error()};
  }
  std::string line;
  if (const Status read = link_->reader.read_line(line); !read) {
    link_.reset();
    return Error{read.error()};
  }
  // A successful read that returns an empty line means the helper closed the connection.
  if (line.empty()) {
    link_.reset();
    return Error{"o ajudante da VPN encerrou"};
  }
  try {
    // The parse accepts whitespace around the value, so a reply like "  [1, 2]  \r\n" parses.
    return nlohmann::json::parse(line);
  } catch (const nlohmann::json::exception& error) {
    link_.reset();
    return Error{error.what()};
  }
}

void HelperClient::shutdown() {
  std::unique_lock lock(link_mutex_);
  // The lock is released before the slow exchange, so other callers find no link at once instead
  // of waiting; the moved-from optional stays engaged, hence the reset.
  std::optional<Link> link(std::move(link_));
  link_.reset();
  lock.unlock();
  if (!link) return;
  platform::TcpStream& reading = link->reader.stream();
  (void)reading.set_receive_timeout(waits_.down_reply);
  (void)link->stream->write_all(secret_line(down_request()).bytes());
  std::string line;
  (void)link->reader.read_line(line);
  (void)link->stream->shutdown_send();
  (void)reading.set_receive_timeout(waits_.drain);
  // The drain stops at the first of these: this time on the clock, a failed read, or the helper
  // closing.
  const auto drain_end = now_() + waits_.drain;
  while (now_() < drain_end) {
    line.clear();
    if (!link->reader.read_line(line) || line.empty()) break;
  }
}

HelperClient& process_helper_client() {
  // Never destroyed, so the client stays usable however late shutdown_helper runs.
  static HelperClient* const client = new HelperClient(elevated_launcher());
  return *client;
}

void shutdown_helper() { process_helper_client().shutdown(); }

}  // namespace nuvra::vpn_ipc
