// Bundles, the test application's processes, and private namespaces for tests.
#include "bundle_fixture.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace appwarden_test {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(5);
// The test application writes this line only after every signal sent before.
constexpr int kMarkerSignal = SIGUSR2;
constexpr std::string_view kMarkerLine = "SIGUSR2";
// How long an isolated step may run before its child is killed.
constexpr auto kIsolatedStepLimit = std::chrono::seconds(120);

int OpenPidFd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

plist_t PlistOf(const PlistValue& value) {
  struct Visitor {
    plist_t operator()(const std::string& text) const {
      return plist_new_string(text.c_str());
    }
    plist_t operator()(std::int64_t number) const {
      return plist_new_uint(static_cast<std::uint64_t>(number));
    }
    plist_t operator()(double number) const { return plist_new_real(number); }
    plist_t operator()(bool flag) const { return plist_new_bool(flag ? 1 : 0); }
    plist_t operator()(PlistDate) const { return plist_new_date(700000000, 0); }
    plist_t operator()(PlistData) const {
      return plist_new_data("\x01\x02", 2);
    }
  };
  return std::visit(Visitor{}, value);
}

void WriteBytes(const fs::path& path, const char* bytes, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes, static_cast<std::streamsize>(size));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

// A bit of a /proc/PID/status signal mask line such as
// "SigCgt:\t0000000000004000".
bool MaskHasSignal(const std::string& status, const std::string& label,
                   int signal) {
  const std::size_t at = status.find("\n" + label + ":");
  if (at == std::string::npos) return false;
  const std::uint64_t mask =
      std::strtoull(status.c_str() + at + label.size() + 2, nullptr, 16);
  return (mask >> (signal - 1) & 1) != 0;
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// Reads everything from `fd` until end of file or `deadline`.
std::string DrainUntil(int fd, std::chrono::steady_clock::time_point deadline,
                       bool& timed_out) {
  std::string data;
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      return data;
    }
    pollfd entry = {fd, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
      return data;
    if (entry.revents == 0) continue;
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return data;
    data.append(buffer, static_cast<std::size_t>(count));
  }
}

// Writes the whole of `data` to `fd` (in a forked child).
void WriteAll(int fd, const std::string& data) {
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t count =
        write(fd, data.data() + written, data.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    written += static_cast<std::size_t>(count);
  }
}

// `text` with the one-byte `tag` in front of it.
std::string Tagged(char tag, std::string text) {
  text.insert(text.begin(), tag);
  return text;
}

// Runs `prepare` and then `step` in a forked child. The child writes one byte
// saying whether `prepare` succeeded, then the step's output or the reason for
// the failure.
IsolatedRun RunInChild(const std::function<std::string()>& prepare,
                       const std::function<std::string()>& step) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {false, "pipe failed", ""};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const std::string failure = prepare();
    if (!failure.empty()) {
      WriteAll(fds[1], Tagged('0', failure));
      _exit(1);
    }
    WriteAll(fds[1], Tagged('1', step()));
    _exit(0);
  }
  close(fds[1]);
  IsolatedRun run;
  if (child < 0) {
    close(fds[0]);
    run.reason = "fork failed";
    return run;
  }
  bool timed_out = false;
  const std::string data = DrainUntil(
      fds[0], std::chrono::steady_clock::now() + kIsolatedStepLimit, timed_out);
  close(fds[0]);
  if (timed_out) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    ADD_FAILURE() << "an isolated step outlived its time limit";
    return run;
  }
  if (data.empty()) {
    run.reason = "the isolated child ended without a report";
    return run;
  }
  run.available = data[0] == '1';
  (run.available ? run.output : run.reason) = data.substr(1);
  return run;
}

std::string Failed(const std::string& what) {
  return what + ": " + strerror(errno);
}

// Makes every mount of this (new) namespace private, so that nothing mounted
// here is seen outside it.
std::string MakeMountsPrivate() {
  if (unshare(CLONE_NEWNS) != 0) return Failed("unshare(CLONE_NEWNS)");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return Failed("making mounts private");
  }
  return "";
}

}  // namespace

void WritePropertyList(const fs::path& path, const PlistEntries& entries,
                       PlistFormat format) {
  plist_t dictionary = plist_new_dict();
  for (const auto& [key, value] : entries) {
    plist_dict_set_item(dictionary, key.c_str(), PlistOf(value));
  }
  char* bytes = nullptr;
  std::uint32_t length = 0;
  if (format == PlistFormat::kXml) {
    plist_to_xml(dictionary, &bytes, &length);
  } else {
    plist_to_bin(dictionary, &bytes, &length);
  }
  plist_free(dictionary);
  if (bytes == nullptr) {
    ADD_FAILURE() << "libplist could not write " << path;
    return;
  }
  WriteBytes(path, bytes, length);
  free(bytes);
}

fs::path MakeBundle(const fs::path& path, const BundleOptions& options) {
  fs::create_directories(path / "Contents" / "MacOS");
  PlistEntries entries = options.extra;
  if (!options.identifier.empty())
    entries["CFBundleIdentifier"] = options.identifier;
  if (options.version) entries["CFBundleShortVersionString"] = *options.version;
  if (options.build) entries["CFBundleVersion"] = *options.build;
  if (!options.executable.empty())
    entries["CFBundleExecutable"] = options.executable;
  WritePropertyList(path / "Contents" / "Info.plist", entries, options.format);
  if (options.with_executable) {
    fs::copy_file(TestApplicationPath(),
                  path / "Contents" / "MacOS" / options.executable,
                  fs::copy_options::overwrite_existing);
  }
  return path;
}

fs::path TestApplicationPath() { return TEST_APPLICATION_PATH; }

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
    if (MaskHasSignal(status, "SigCgt", SIGTERM) ||
        MaskHasSignal(status, "SigIgn", SIGTERM)) {
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

ApplicationProcess ApplicationProcess::Start(
    const fs::path& executable, const ApplicationOptions& options) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    environment.emplace_back(*entry);
  for (std::string& entry : ApplicationEnvironment(options))
    environment.push_back(entry);
  std::vector<char*> environment_pointers;
  for (std::string& entry : environment)
    environment_pointers.push_back(entry.data());
  environment_pointers.push_back(nullptr);
  std::string path = executable.string();
  char* arguments[] = {path.data(), nullptr};

  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execve(path.c_str(), arguments, environment_pointers.data());
    _exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return ApplicationProcess(-1, -1);
  }
  ApplicationProcess process(pid, OpenPidFd(pid));
  EXPECT_TRUE(WaitUntilReady(pid))
      << "the test application did not get ready: " << path;
  return process;
}

ApplicationProcess ApplicationProcess::Adopt(pid_t pid) {
  return ApplicationProcess(pid, OpenPidFd(pid));
}

ApplicationProcess::ApplicationProcess(ApplicationProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pid_fd_(std::exchange(other.pid_fd_, -1)) {}

ApplicationProcess::~ApplicationProcess() { End(); }

bool ApplicationProcess::Running() const {
  return !WaitForExit(std::chrono::milliseconds(0));
}

bool ApplicationProcess::WaitForExit(std::chrono::milliseconds limit) const {
  if (pid_fd_ < 0) return true;
  pollfd entry = {pid_fd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&entry, 1, static_cast<int>(limit.count()));
  } while (ready < 0 && errno == EINTR);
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
  const int before = read_log(received);
  if (!process.Signal(kMarkerSignal)) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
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
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream fields(stat.substr(paren + 1));
    std::string state;
    pid_t parent = 0;
    if (fields >> state >> parent && parent == getpid())
      children.push_back(std::stoi(name));
  }
  std::sort(children.begin(), children.end());
  return children;
}

void BecomeSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

IsolatedRun RunWithPrivateApplications(
    const fs::path& applications, const std::function<std::string()>& step) {
  const auto prepare = [&applications]() -> std::string {
    if (std::string failure = MakeMountsPrivate(); !failure.empty())
      return failure;
    if (mkdir("/Applications", 0755) != 0 && errno != EEXIST) {
      return Failed("making the mount point /Applications");
    }
    if (mount("tmpfs", "/Applications", "tmpfs", 0, "mode=0755") != 0) {
      return Failed("mounting a tmpfs over /Applications");
    }
    std::error_code error;
    fs::copy(applications, "/Applications",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks,
             error);
    if (error) return "copying the bundles: " + error.message();
    return "";
  };
  return RunInChild(prepare, step);
}

IsolatedRun RunInNewPidNamespace(const std::function<std::string()>& step) {
  // The first child unshares; its own child is process 1 of the new namespace
  // and runs the step with a /proc of that namespace.
  const auto prepare = []() -> std::string {
    if (unshare(CLONE_NEWPID) != 0) return Failed("unshare(CLONE_NEWPID)");
    return "";
  };
  const auto in_namespace = [&step]() -> std::string {
    const auto mount_proc = []() -> std::string {
      if (std::string failure = MakeMountsPrivate(); !failure.empty())
        return failure;
      if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                nullptr) != 0) {
        return Failed("mounting /proc");
      }
      return "";
    };
    const IsolatedRun inner = RunInChild(mount_proc, step);
    return Tagged(inner.available ? '1' : '0',
                  inner.available ? inner.output : inner.reason);
  };
  IsolatedRun outer = RunInChild(prepare, in_namespace);
  if (!outer.available || outer.output.empty()) return outer;
  IsolatedRun result;
  result.available = outer.output[0] == '1';
  (result.available ? result.output : result.reason) = outer.output.substr(1);
  return result;
}

namespace {

// Waits for `child`, meanwhile reaping any orphan handed to this process, and
// yields the child's exit status (128 + the signal for a child that was
// killed).
int WaitAsInit(pid_t child) {
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0 && errno == EINTR) continue;
    if (pid < 0) return 1;
    if (pid == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
}

}  // namespace

void IsolateTestProgram() {
  if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
    fprintf(
        stderr,
        "note: no private pid namespace (%s): tests see the whole machine\n",
        strerror(errno));
    return;
  }
  const pid_t init = fork();
  if (init < 0) {
    fprintf(stderr, "note: fork failed (%s): tests see the whole machine\n",
            strerror(errno));
    return;
  }
  // _exit: once the namespace has ended, this process can start no thread or
  // process, which the leak check at a normal exit would need.
  if (init > 0) _exit(WaitAsInit(init));
  // Process 1 of the namespace. A test runner that kills the original process
  // on a timeout ends the namespace, and so everything in it, too. (getppid()
  // is 0 here, so a parent that died before this line cannot be detected; the
  // parent only waits.)
  prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC,
            nullptr) != 0) {
    fprintf(stderr, "cannot mount /proc in the tests' pid namespace: %s\n",
            strerror(errno));
    _exit(1);
  }
  // The tests run in a child of process 1: process 1 has special signal rules,
  // and the sanitizers' leak check cannot run in it.
  const pid_t tests = fork();
  if (tests < 0) _exit(1);
  if (tests > 0) _exit(WaitAsInit(tests));
}

}  // namespace appwarden_test
