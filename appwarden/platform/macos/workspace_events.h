// What wakes the main thread's run loop on macOS: the exit of a process that a
// live RunningApplication object watches (ExitWatch's kqueue), or a report from
// another thread (such as the outcome of an open request), which performs a
// selector on the loop's thread. Shared by the workspace, its
// running-application objects and the threads that report, so that it lives
// as long as any of them.
#ifndef APPWARDEN_PLATFORM_MACOS_WORKSPACE_EVENTS_H_
#define APPWARDEN_PLATFORM_MACOS_WORKSPACE_EVENTS_H_

#include <sys/types.h>

#include <memory>

#include "exit_watch.h"
#include "platform/platform.h"

namespace appwarden::platform::macos_layer {

class WorkspaceEvents {
 public:
  // Events for the run loop of the calling thread.
  static std::shared_ptr<WorkspaceEvents> Make();
  ~WorkspaceEvents();
  WorkspaceEvents(const WorkspaceEvents&) = delete;
  WorkspaceEvents& operator=(const WorkspaceEvents&) = delete;

  // Watches the process that holds `pid` now for its exit, until Unwatch:
  // ExitWatch::Watch.
  bool Watch(pid_t pid);
  void Unwatch(pid_t pid);

  // Wakes the run loop (callable from any thread).
  void Notify();

  // Runs the run loop until `deadline`, or a report by Notify or the exit of a
  // watched process that no earlier wait returned for, whichever comes first.
  void WaitUntil(Deadline deadline);

 private:
  // The Objective-C half: the loop's thread and the target of its wake-ups.
  struct Waker;
  explicit WorkspaceEvents(std::shared_ptr<Waker> waker);

  const std::shared_ptr<Waker> waker_;
  ExitWatch watch_;
};

}  // namespace appwarden::platform::macos_layer

#endif  // APPWARDEN_PLATFORM_MACOS_WORKSPACE_EVENTS_H_
