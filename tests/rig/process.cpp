/*
 * Starts programs with fork and execvpe, using a close-on-exec pipe that only a failed exec writes
 * to, so the constructor learns at once whether the start worked. reap is the one place wait4 is
 * called; wait_exit, wait, stop, kill_now and the destructor all end in it, and it stores the exit
 * status and resource usage. run_command layers a standard output pipe on Child.
 */
#include "rig/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/linux/file_descriptor.h"
#include "rig/poll.h"

extern char** environ;

namespace nuvra::rig {
namespace {

// The trailing null terminates the array as execvpe needs; the pointers stay valid only while
// `texts` is unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// The current environment with `changes` applied ("NAME=value" sets, "NAME" unsets).
std::vector<std::string> changed_environment(const std::vector<std::string>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  for (const std::string& change : changes) {
    const std::string name = change.substr(0, change.find('='));
    std::erase_if(entries, [&](const std::string& entry) {
      // Comparing with "NAME=" means "A" removes "A=1" but not "AB=2"; a later change to the same
      // name wins over an earlier one.
      return entry.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (change.find('=') != std::string::npos) entries.push_back(change);
  }
  return entries;
}

// Between fork and exec only async-signal-safe calls: the test process may have threads.
[[noreturn]] void become(char* const* argv, char* const* envp, const ChildOptions& options,
                         const char* stderr_path, pid_t parent, int report_fd) {
  // The program goes with the test, even when the test dies without cleaning up.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before prctl ran, the death signal would never come, so the child exits
  // instead.
  if (getppid() != parent) _exit(127);
  setpgid(0, 0);
  // When the report pipe happens to be descriptor 3 and keep_fd must go there, it is first moved
  // to 4 or above, still close-on-exec, so handing over keep_fd does not overwrite it.
  if (report_fd == 3 && options.keep_fd >= 0) report_fd = fcntl(report_fd, F_DUPFD_CLOEXEC, 4);
  if (stderr_path != nullptr) {
    const int fd = open(stderr_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) dup2(fd, STDERR_FILENO);
  }
  if (options.stdout_fd >= 0) dup2(options.stdout_fd, STDOUT_FILENO);
  if (options.keep_fd >= 0) {
    if (options.keep_fd == 3) {
      // dup2(3, 3) would change nothing and leave close-on-exec set, so the flag is cleared
      // directly.
      fcntl(3, F_SETFD, 0);
    } else {
      dup2(options.keep_fd, 3);
    }
  }
  execvpe(argv[0], argv, envp);
  // The saved errno reaches the parent in place of the end-of-file that a successful exec gives.
  const int error = errno;
  (void)!write(report_fd, &error, sizeof error);
  _exit(127);
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const ChildOptions& options) {
  // Copies are taken because exec needs non-const char pointers; all pointer arrays are built
  // before fork so the child allocates nothing.
  std::vector<std::string> args = argv;
  std::vector<std::string> environment = changed_environment(options.env);
  const std::vector<char*> arg_pointers = pointers(args);
  const std::vector<char*> env_pointers = pointers(environment);
  const char* stderr_path = options.stderr_path.empty() ? nullptr : options.stderr_path.c_str();
  // exec closes the write end; a start that fails writes its errno there first.
  int report[2];
  if (args.empty() || pipe2(report, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "rig: cannot start a program: %s\n",
                 args.empty() ? "no program named" : std::strerror(errno));
    return;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    become(arg_pointers.data(), env_pointers.data(), options, stderr_path, parent, report[1]);
  }
  close(report[1]);
  int error = 0;
  ssize_t got;
  do {
    // Returns 0 bytes when exec succeeded (close-on-exec closed the write end), or the child's
    // errno when it failed.
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (pid < 0 || got > 0) {
    std::fprintf(stderr, "rig: cannot start %s: %s\n", args[0].c_str(),
                 std::strerror(pid < 0 ? errno : error));
    // Reaps the child that ended with _exit(127); pid_ stays -1, so reap later reports the -1
    // status.
    if (pid > 0) waitpid(pid, nullptr, 0);
    return;
  }
  pid_ = pid;
}

Child::~Child() { kill_now(); }

bool Child::reap(bool block) {
  if (reaped_) return true;
  if (pid_ <= 0) {
    reaped_ = true;  // a failed start: ended at once, status -1
    return true;
  }
  int status = 0;
  pid_t got;
  do {
    // With WNOHANG, wait4 returns 0 while the program still runs, which makes reap return false.
    got = wait4(pid_, &status, block ? 0 : WNOHANG, &usage_);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return false;
  reaped_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds limit) {
  if (reaped_) return std::nullopt;
  if (!eventually(limit, [&] { return reap(false); })) return std::nullopt;
  return status_;
}

int Child::wait() {
  reap(true);
  return status_;
}

bool Child::running() const {
  if (reaped_ || pid_ <= 0) return false;
  siginfo_t info{};
  // WNOWAIT leaves the ended child waitable for reap; si_pid stays at its zeroed value when
  // nothing has ended yet.
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

void Child::stop(std::chrono::milliseconds grace) {
  if (!reaped_ && pid_ > 0) kill(pid_, SIGTERM);
  if (!wait_exit(grace)) kill_now();
}

void Child::kill_now() {
  if (!reaped_ && pid_ > 0) kill(pid_, SIGKILL);
  reap(true);
}

CommandResult run_command(const std::vector<std::string>& argv) {
  CommandResult result;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  Child child(argv, {.stdout_fd = pipe_fds[1]});
  close(pipe_fds[1]);
  // Reading before wait lets the child write more than the pipe holds; the parent's write end was
  // closed first so end-of-file arrives when the child is done.
  result.output = platform::read_to_end(pipe_fds[0]);
  close(pipe_fds[0]);
  result.exit_code = child.wait();
  return result;
}

std::string missing_programs(std::initializer_list<const char*> programs) {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::string missing;
  for (const char* program : programs) {
    bool found = false;
    for (std::size_t start = 0; !found && start <= folders.size();) {
      const std::size_t end = std::min(folders.find(':', start), folders.size());
      // An empty PATH entry means the current folder: "/usr/bin::/bin" checks "/usr/bin", "." and
      // "/bin", and a trailing ":" adds a final ".".
      const std::string folder = end > start ? folders.substr(start, end - start) : ".";
      found = access((folder + "/" + program).c_str(), X_OK) == 0;
      start = end + 1;
    }
    if (!found) missing += std::string(missing.empty() ? "" : ", ") + program;
  }
  return missing.empty() ? "" : "not installed: " + missing;
}

}  // namespace nuvra::rig
