// Watches processes for their exit through one kqueue (EVFILT_PROC, NOTE_EXIT)
// and reports each exit on a thread of its own, so that a run loop that waits
// on the main thread can be woken at once. The kernel ties a registration to
// the process that holds the pid when it is made: an exit reported later is
// that very process's, never a later one's that reused the pid.
#ifndef APPWARDEN_PLATFORM_MACOS_EXIT_WATCH_H_
#define APPWARDEN_PLATFORM_MACOS_EXIT_WATCH_H_

#include <sys/types.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/unique_fd.h"

namespace appwarden::platform::macos_layer {

class ExitWatch {
 public:
  // `on_exit` runs on the watch's thread once for each exit of a watched
  // process, after StartReporting, and may run when no exit came.
  explicit ExitWatch(std::function<void()> on_exit);
  ~ExitWatch();
  ExitWatch(const ExitWatch&) = delete;
  ExitWatch& operator=(const ExitWatch&) = delete;

  // Adds one watcher of the process that holds `pid` now, registered afresh
  // even when `pid` is watched already: the earlier registration may be that of
  // a process that has exited, whose pid another process holds now. False when
  // no process holds `pid` or no kqueue could be had; it is then not watched.
  bool Watch(pid_t pid);
  // Removes one watcher of `pid`; the kernel's registration goes with the last.
  void Unwatch(pid_t pid);

  // Starts reporting exits, once; exits that came before are reported then.
  // Without a thread (none to be had) exits are not reported, and waits last
  // until their deadline.
  void StartReporting();

 private:
  void ReportExits();

  const UniqueFd kqueue_;
  const std::function<void()> on_exit_;
  std::mutex mutex_;  // guards watchers_ and thread_
  std::map<pid_t, int> watchers_;
  std::thread thread_;
};

}  // namespace appwarden::platform::macos_layer

#endif  // APPWARDEN_PLATFORM_MACOS_EXIT_WATCH_H_
