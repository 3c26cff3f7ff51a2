// The test application's processes, their logs and reports.
#include "application_process.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

// Starts copies of the test application, follows them through pidfds and reads back what they
// write. Start builds the environment, forks and execs, takes a pidfd for the child and then polls
// /proc until the application has set up SIGTERM. From then on waiting, signalling and killing go
// through that descriptor, which End closes and the destructor releases by calling End. The
// application answers through files, so the report and log readers poll against a deadline, and
// SignalsReceived uses a marker signal to know that the log has caught up.
extern char** environ;

namespace appwarden_test {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(5);
// The test application writes this line only after every signal sent before.
constexpr int kMarkerSignal = SIGUSR2;
constexpr std::string_view kMarkerLine = "SIGUSR2";

int OpenPidFd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// A bit of a /proc/PID/status signal mask line such as
// "SigCgt:\t0000000000004000".
bool MaskHasSignal(const std::string& status, const std::string& label,
                   int signal) {
  // The newline in front ties the label to the start of a line. The offset of 2 below skips that
  // newline and the colon, and strtoull skips the tab.
  const std::size_t at = status.find("\n" + label + ":");
  if (at == std::string::npos) return false;
  const std::uint64_t mask =
      std::strtoull(status.c_str() + at + label.size() + 2, nullptr, 16);
  // Signal n is bit n - 1: SIGTERM is 15, so a mask of 0x4000 shifted right by 14 gives 1.
  return (mask >> (signal - 1) & 1) != 0;
}

std::string ReadWhole(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, so a log not yet created or a process
  // that has vanished from /proc needs no special case in the callers.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

}  // namespace

fs::path TestApplicationPath() { return TEST_APPLICATION_PATH; }

fs::path ApplicationBundle(const fs::path& path, BundleOptions options) {
  // Replaces whatever source the caller set; `options` is a copy, so the caller's own stays as it
  // was.
  options.executable_source = TestApplicationPath();
  return MakeBundle(path, options);
}

fs::path MainExecutable(const fs::path& bundle) {
  return bundle / "Contents" / "MacOS" / BundleOptions().executable;
}

std::vector<std::string> ApplicationEnvironment(
    const ApplicationOptions& options) {
  std::vector<std::string> environment;
  if (options.ignore_sigterm)
    environment.push_back("TEST_APPLICATION_IGNORE_SIGTERM=1");
  if (!options.signal_log.empty()) {
    environment.push_back("TEST_APPLICATION_SIGNAL_LOG=" +
                          options.signal_log.string());
  }
  if (!options.report.empty()) {
    environment.push_back("TEST_APPLICATION_REPORT=" + options.report.string());
  }
  if (options.second_thread) environment.push_back("TEST_APPLICATION_THREAD=1");
  if (!options.echo.empty())
    environment.push_back("TEST_APPLICATION_ECHO=" + options.echo);
  return environment;
}

std::optional<std::map<std::string, std::string>> ReadApplicationReport(
    const fs::path& report, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(report)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
  std::map<std::string, std::string> values;
  std::istringstream lines(ReadWhole(report));
  for (std::string line; std::getline(lines, line);) {
    // The first equals sign splits the line, so a value may hold more of them: "echo=a=b" gives
    // "a=b" for "echo". Lines without one are skipped.
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos)
      values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

bool WaitUntilReady(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const fs::path status_path = "/proc/" + std::to_string(pid) + "/status";
  for (;;) {
    const std::string status = ReadWhole(status_path);
    // With the default action SIGTERM would end the process unrecorded, so a caught or ignored
    // SIGTERM is the sign of readiness. A process that is gone reads as an empty status, and the
    // loop then runs to its deadline.
    if (MaskHasSignal(status, "SigCgt", SIGTERM) ||
        MaskHasSignal(status, "SigIgn", SIGTERM)) {
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

void ExecWithStreamsOnDevNull(const std::string& path,
                              char* const environment[]) {
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  char* arguments[] = {const_cast<char*>(path.c_str()), nullptr};
  execve(path.c_str(), arguments, environment);
  // _exit rather than exit, so that the child does not run the test program's exit handlers or
  // flush its copied stdio buffers.
  _exit(127);
}

ApplicationProcess ApplicationProcess::Start(
    const fs::path& executable, const ApplicationOptions& options) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    environment.emplace_back(*entry);
  for (std::string& entry : ApplicationEnvironment(options))
    environment.push_back(entry);
  std::vector<char*> environment_pointers;
  // The pointers are taken only once the vector is complete, since growth could move the strings.
  // All of this happens before the fork because the child must not allocate.
  for (std::string& entry : environment)
    environment_pointers.push_back(entry.data());
  environment_pointers.push_back(nullptr);
  const std::string path = executable.string();
  const pid_t pid = fork();
  if (pid == 0) ExecWithStreamsOnDevNull(path, environment_pointers.data());
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return ApplicationProcess(-1, -1);
  }
  // The child has not been reaped yet, so its id cannot have been reused when the pidfd is opened,
  // even if it has already exited.
  ApplicationProcess process(pid, OpenPidFd(pid));
  // A failure here is recorded but the handle is still returned, so the process is ended and
  // reaped all the same.
  EXPECT_TRUE(WaitUntilReady(pid))
      << "the test application did not get ready: " << path;
  return process;
}

ApplicationProcess ApplicationProcess::Adopt(pid_t pid) {
  return ApplicationProcess(pid, OpenPidFd(pid));
}

// The source is left with -1 in both fields, which makes its destructor do nothing; otherwise the
// process would be killed and the descriptor closed twice.
ApplicationProcess::ApplicationProcess(ApplicationProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pid_fd_(std::exchange(other.pid_fd_, -1)) {}

ApplicationProcess::~ApplicationProcess() { End(); }

bool ApplicationProcess::Running() const {
  return !WaitForExit(std::chrono::milliseconds(0));
}

bool ApplicationProcess::WaitForExit(std::chrono::milliseconds limit) const {
  // A handle without a descriptor, whether ended, moved from or never opened, counts as exited.
  if (pid_fd_ < 0) return true;
  pollfd entry = {pid_fd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&entry, 1, static_cast<int>(limit.count()));
  } while (ready < 0 && errno == EINTR);
  // A pidfd turns readable when its process exits, before it is reaped. Zero means that the time
  // ran out first; a limit of 0 asks without blocking, as Running does.
  return ready != 0;
}

void ApplicationProcess::End() {
  if (pid_fd_ >= 0) {
    syscall(SYS_pidfd_send_signal, pid_fd_, SIGKILL, nullptr, 0);
    // Only a child can be reaped; a process that is not (yet) one is left to
    // its parent.
    siginfo_t info;
    while (waitid(P_PIDFD, static_cast<id_t>(pid_fd_), &info, WEXITED) < 0 &&
           errno == EINTR) {
    }
    close(pid_fd_);
  }
  // pid() yields -1 from here on, so a caller that needs the id later has to copy it before
  // calling End.
  pid_fd_ = -1;
  pid_ = -1;
}

bool ApplicationProcess::Signal(int number) const {
  return pid_fd_ >= 0 &&
         syscall(SYS_pidfd_send_signal, pid_fd_, number, nullptr, 0) == 0;
}

std::optional<std::string> SignalsReceived(const ApplicationProcess& process,
                                           const fs::path& signal_log,
                                           std::chrono::milliseconds limit) {
  // The log's lines other than the marker's, and how many marker lines it has.
  const auto read_log = [&signal_log](std::string& received) {
    std::istringstream lines(ReadWhole(signal_log));
    int markers = 0;
    received.clear();
    for (std::string line; std::getline(lines, line);) {
      if (line == kMarkerLine) {
        ++markers;
      } else {
        received += line + "\n";
      }
    }
    return markers;
  };
  std::string received;
  // The log may hold markers from earlier calls, so the wait is for a change in their number, such
  // as from 1 to 2, and not for the first marker.
  const int before = read_log(received);
  if (!process.Signal(kMarkerSignal)) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Each pass rereads the log into `received`, so the text returned comes from the same reading
  // that showed the new marker.
  while (read_log(received) == before) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
  return received;
}

std::vector<pid_t> ChildProcesses() {
  std::vector<pid_t> children;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The parent is the second field after the command name, which may hold
    // spaces and parentheses.
    const std::string stat = ReadWhole(entry.path() / "stat");
    // A process that ended since the directory was listed gives an empty text and is skipped here.
    // For "42 (a) b) S 7" the last parenthesis leaves " S 7", so the parent is 7.
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream fields(stat.substr(paren + 1));
    std::string state;
    pid_t parent = 0;
    // An exited child that has not been reaped still has its /proc entry and is listed too.
    if (fields >> state >> parent && parent == getpid())
      children.push_back(std::stoi(name));
  }
  std::sort(children.begin(), children.end());
  return children;
}

void BecomeSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

}  // namespace appwarden_test
