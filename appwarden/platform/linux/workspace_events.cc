// The run loop's wake-ups: one eventfd for reports from other threads, plus the
// pidfds of the processes that live RunningApplication objects watch, all
// waited on with one ppoll.
#include "workspace_events.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "proc_text.h"
#include "system_calls.h"

namespace appwarden::platform::linux_layer {
namespace {

// /proc/stat grows with the number of processors; this holds it on any real
// machine.
constexpr std::size_t kProcStatLimit = 1 << 22;

timespec Remaining(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
      deadline - Clock::now());
  const std::int64_t nanoseconds = std::max<std::int64_t>(0, left.count());
  return timespec{static_cast<time_t>(nanoseconds / 1000000000),
                  static_cast<long>(nanoseconds % 1000000000)};
}

}  // namespace

std::shared_ptr<WorkspaceEvents> WorkspaceEvents::Make() {
  // Without an eventfd (no descriptors left) reports cannot cut a wait short,
  // and each wait lasts until its deadline or a process exit; poll skips the
  // invalid descriptor.
  UniqueFd wakeup(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  return std::shared_ptr<WorkspaceEvents>(
      new WorkspaceEvents(std::move(wakeup)));
}

std::shared_ptr<WatchedProcess> WorkspaceEvents::Watch(UniqueFd pid_fd) {
  auto process = std::make_shared<WatchedProcess>(std::move(pid_fd));
  const std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(watched_, [](const auto& entry) { return entry.expired(); });
  watched_.push_back(process);
  return process;
}

void WorkspaceEvents::Notify() {
  const std::uint64_t one = 1;
  // The counter cannot overflow in practice; a failed write leaves the loop to
  // its deadline, which is the most a lost report can cost.
  [[maybe_unused]] const ssize_t written =
      write(wakeup_.get(), &one, sizeof one);
}

std::vector<std::shared_ptr<WatchedProcess>>
WorkspaceEvents::LiveUnseenProcesses() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<WatchedProcess>> processes;
  for (const auto& entry : watched_) {
    std::shared_ptr<WatchedProcess> process = entry.lock();
    if (process != nullptr && !process->exit_seen)
      processes.push_back(std::move(process));
  }
  return processes;
}

void WorkspaceEvents::WaitUntil(Deadline deadline) {
  for (;;) {
    if (Clock::now() >= deadline) return;
    // The snapshot keeps each pidfd open for the whole wait, even when its
    // object goes away on another thread meanwhile.
    const std::vector<std::shared_ptr<WatchedProcess>> processes =
        LiveUnseenProcesses();
    std::vector<pollfd> entries = {{wakeup_.get(), POLLIN, 0}};
    for (const auto& process : processes)
      entries.push_back({process->pid_fd.get(), POLLIN, 0});
    const timespec timeout = Remaining(deadline);
    const int ready = ppoll(entries.data(), entries.size(), &timeout, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;  // the deadline came, or the wait cannot be made
    bool woken = false;
    if (entries[0].revents != 0) {
      std::uint64_t count;
      [[maybe_unused]] const ssize_t drained =
          read(wakeup_.get(), &count, sizeof count);
      woken = true;
    }
    for (std::size_t i = 1; i < entries.size(); ++i) {
      if (entries[i].revents == 0) continue;
      processes[i - 1]->exit_seen = true;
      woken = true;
    }
    if (woken) return;
  }
}

std::optional<std::int64_t> WorkspaceEvents::BootTime() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!boot_time_) {
    if (const auto text =
            ReadSmallFile(AT_FDCWD, "/proc/stat", kProcStatLimit)) {
      boot_time_ = ParseBootTime(*text);
    }
  }
  return boot_time_;
}

}  // namespace appwarden::platform::linux_layer
