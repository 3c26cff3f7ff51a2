// Running applications from /proc. Listing reads, for each process, only its
// owner and its executable link; the few processes that turn out to be
// applications then get a pidfd, and everything else about them is read after
// it, checked against it, or read lazily.
#include "running_application.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "platform/bundle_layout.h"
#include "proc_text.h"
#include "system_calls.h"

namespace appwarden::platform::linux_layer {
namespace {

// /proc/PID/stat and /proc/PID/status are a few hundred bytes and about 1.5
// KiB.
constexpr std::size_t kProcFileLimit = 1 << 16;
constexpr double kMillisecondsPerSecond = 1000.0;
// The longest wait for a process that has begun to exit to finish; the rest
// of an exit takes microseconds unless the kernel holds it.
constexpr int kEndOfExitLimitMs = 5000;

class LinuxRunningApplication final : public RunningApplication {
 public:
  LinuxRunningApplication(pid_t pid, std::shared_ptr<WatchedProcess> process,
                          std::string bundle_path,
                          std::shared_ptr<WorkspaceEvents> events)
      : pid_(pid),
        process_(std::move(process)),
        bundle_path_(std::move(bundle_path)),
        events_(std::move(events)) {}

  pid_t ProcessIdentifier() const override { return pid_; }

  std::optional<std::string> BundleIdentifier() const override {
    if (!identifier_) identifier_ = ReadIdentifier();
    return *identifier_;
  }

  std::optional<std::string> BundlePath() const override {
    return bundle_path_;
  }

  bool IsTerminated() const override {
    return PidFdProcessExited(process_->pid_fd.get());
  }

  std::optional<double> LaunchDate() const override {
    if (!launch_date_) launch_date_ = ReadLaunchDate();
    return launch_date_;
  }

  bool Terminate() override {
    return SendSignalThroughPidFd(process_->pid_fd.get(), SIGTERM);
  }

 private:
  // The identifier in the Info.plist of the bundle the process runs from,
  // read as opening that bundle reads it.
  std::optional<std::string> ReadIdentifier() const {
    const std::optional<PropertyList> info = ReadInfoPlist(bundle_path_);
    if (!info) return std::nullopt;
    return StringValue(*info, "CFBundleIdentifier");
  }

  // Read by pid, then confirmed through the pidfd: a process that has not
  // exited after the read held its pid all along, so the start time read is its
  // own.
  std::optional<double> ReadLaunchDate() const {
    const auto text = ReadSmallFile(
        AT_FDCWD, "/proc/" + std::to_string(pid_) + "/stat", kProcFileLimit);
    const std::optional<ProcessStat> stat =
        text ? ParseProcessStat(*text) : std::nullopt;
    const std::optional<std::int64_t> boot_time = events_->BootTime();
    if (!stat || !boot_time || PidFdProcessExited(process_->pid_fd.get()))
      return std::nullopt;
    const std::int64_t milliseconds = StartMillisecondsSince1970(
        *boot_time, stat->start_ticks, sysconf(_SC_CLK_TCK));
    return static_cast<double>(milliseconds) / kMillisecondsPerSecond;
  }

  const pid_t pid_;
  const std::shared_ptr<WatchedProcess> process_;
  const std::string bundle_path_;
  const std::shared_ptr<WorkspaceEvents> events_;
  mutable std::optional<std::optional<std::string>> identifier_;
  mutable std::optional<double> launch_date_;
};

bool OwnedByUser(int proc_fd, const std::string& pid_name, uid_t user) {
  struct stat status;
  return fstatat(proc_fd, pid_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) ==
             0 &&
         status.st_uid == user;
}

// The bundle that the executable of process `pid_name` lies in, or nothing.
std::optional<std::string> BundleOfProcess(int proc_fd,
                                           const std::string& pid_name) {
  LinkBuffer buffer;
  const std::optional<std::string_view> link =
      ReadLink(proc_fd, pid_name + "/exe", buffer);
  if (!link) return std::nullopt;
  const auto bundle = BundleOfExecutable(ExecutablePathFromLink(*link));
  if (!bundle) return std::nullopt;
  return std::string(*bundle);
}

// Whether every thread of process `pid_name` has begun to exit: it is on its
// way out, and cannot take any other way. A process whose first thread alone
// has ended (a zombie that leads threads still running) is not.
bool EveryThreadExiting(int proc_fd, const std::string& pid_name) {
  const int threads_fd = openat(proc_fd, (pid_name + "/task").c_str(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (threads_fd < 0) return false;
  const UniqueDirectory threads(fdopendir(threads_fd));
  if (threads == nullptr) {
    close(threads_fd);
    return false;
  }
  bool any = false;
  while (const dirent* entry = readdir(threads.get())) {
    if (entry->d_name[0] == '.') continue;
    const auto text = ReadSmallFile(
        threads_fd, std::string(entry->d_name) + "/stat", kProcFileLimit);
    const std::optional<ProcessStat> stat =
        text ? ParseProcessStat(*text) : std::nullopt;
    // A thread that has gone meanwhile has exited.
    if (!stat) continue;
    if ((stat->flags & kProcessExiting) == 0) return false;
    any = true;
  }
  return any;
}

// A process that has begun to exit gives up its memory, and with it the link
// to its executable, a moment before it has exited: it can no longer be told
// for an application, yet it is not gone, and the Mac lists an application
// until it has exited. So its exit is awaited, for as long as the rest of an
// exit may take when the kernel holds it (closing a file on a file system that
// does not answer, say), and not said of it before.
void AwaitEndOfExit(int proc_fd, const std::string& pid_name, int pid_fd) {
  if (EveryThreadExiting(proc_fd, pid_name)) {
    PidFdProcessExited(pid_fd, kEndOfExitLimitMs);
  }
}

std::optional<pid_t> PidOfEntry(std::string_view name) {
  pid_t pid = 0;
  const auto [end, error] =
      std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0)
    return std::nullopt;
  return pid;
}

}  // namespace

std::unique_ptr<RunningApplication> ApplicationWithProcessIdentifier(
    pid_t pid, const std::shared_ptr<WorkspaceEvents>& events) {
  // The pidfd comes first: what is read below is then checked to belong to its
  // process.
  UniqueFd pid_fd = OpenPidFd(pid);
  if (!pid_fd.valid()) return nullptr;
  const std::string pid_name = std::to_string(pid);
  const UniqueFd proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto status =
      ReadSmallFile(proc.get(), pid_name + "/status", kProcFileLimit);
  if (!status || ParseThreadGroupId(*status) != pid ||
      !OwnedByUser(proc.get(), pid_name, getuid())) {
    return nullptr;
  }
  std::optional<std::string> bundle = BundleOfProcess(proc.get(), pid_name);
  if (!bundle) {
    AwaitEndOfExit(proc.get(), pid_name, pid_fd.get());
    return nullptr;
  }
  if (PidFdProcessExited(pid_fd.get())) return nullptr;
  return std::make_unique<LinuxRunningApplication>(
      pid, events->Watch(std::move(pid_fd)), std::move(*bundle), events);
}

std::vector<std::unique_ptr<RunningApplication>> AllRunningApplications(
    const std::shared_ptr<WorkspaceEvents>& events) {
  std::vector<pid_t> pids;
  const uid_t user = getuid();
  {
    const UniqueDirectory directory(opendir("/proc"));
    if (directory == nullptr) return {};
    const int proc_fd = dirfd(directory.get());
    while (const dirent* entry = readdir(directory.get())) {
      const std::optional<pid_t> pid = PidOfEntry(entry->d_name);
      if (!pid) continue;
      const std::string pid_name(entry->d_name);
      if (OwnedByUser(proc_fd, pid_name, user) &&
          BundleOfProcess(proc_fd, pid_name)) {
        pids.push_back(*pid);
      }
    }
  }
  std::sort(pids.begin(), pids.end());
  std::vector<std::unique_ptr<RunningApplication>> applications;
  for (const pid_t pid : pids) {
    if (auto application = ApplicationWithProcessIdentifier(pid, events)) {
      applications.push_back(std::move(application));
    }
  }
  return applications;
}

std::unique_ptr<RunningApplication> LaunchedApplication(
    pid_t pid, UniqueFd pid_fd, std::string bundle_path,
    const std::shared_ptr<WorkspaceEvents>& events) {
  return std::make_unique<LinuxRunningApplication>(
      pid, events->Watch(std::move(pid_fd)), std::move(bundle_path), events);
}

}  // namespace appwarden::platform::linux_layer
