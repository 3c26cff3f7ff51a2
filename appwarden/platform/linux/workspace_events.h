// What wakes the main thread's run loop: the exit of a process that a live
// RunningApplication object watches, or a report from another thread (such as
// the outcome of an open request). Shared by the workspace, its
// running-application objects and the threads that report, so that it lives as
// long as any of them.
#ifndef APPWARDEN_PLATFORM_LINUX_WORKSPACE_EVENTS_H_
#define APPWARDEN_PLATFORM_LINUX_WORKSPACE_EVENTS_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/unique_fd.h"

namespace appwarden::platform::linux_layer {

// One process watched through its pidfd.
struct WatchedProcess {
  explicit WatchedProcess(UniqueFd fd) : pid_fd(std::move(fd)) {}
  const UniqueFd pid_fd;
  // Set once a run loop has returned for this process's exit, so that an exit
  // wakes the loop once and not on every later call.
  std::atomic<bool> exit_seen{false};
};

class WorkspaceEvents {
 public:
  static std::shared_ptr<WorkspaceEvents> Make();

  // Watches the process of `pid_fd` for as long as the returned object lives.
  std::shared_ptr<WatchedProcess> Watch(UniqueFd pid_fd);

  // Wakes the run loop (callable from any thread).
  void Notify();

  // Waits until `deadline`, a report by Notify, or the exit of a watched
  // process that no earlier wait returned for, whichever comes first.
  void WaitUntil(Deadline deadline);

  // The boot time in whole seconds since 1970 ("btime" of /proc/stat), read
  // once.
  std::optional<std::int64_t> BootTime();

 private:
  explicit WorkspaceEvents(UniqueFd wakeup) : wakeup_(std::move(wakeup)) {}
  std::vector<std::shared_ptr<WatchedProcess>> LiveUnseenProcesses();

  std::mutex mutex_;  // guards watched_ and boot_time_
  std::vector<std::weak_ptr<WatchedProcess>> watched_;
  std::optional<std::int64_t> boot_time_;
  const UniqueFd wakeup_;
};

}  // namespace appwarden::platform::linux_layer

#endif  // APPWARDEN_PLATFORM_LINUX_WORKSPACE_EVENTS_H_
