// The kqueue behind ExitWatch: one EVFILT_PROC registration per watched pid,
// counted so that several objects can watch one process, and an EVFILT_USER
// event that tells the reporting thread to stop.
#include "exit_watch.h"

#include <errno.h>
#include <sys/event.h>
#include <unistd.h>

#include <system_error>

namespace appwarden::platform::macos_layer {
namespace {

constexpr uintptr_t kStopEvent = 1;
constexpr int kEventsPerCall = 16;

bool Change(int kqueue, uintptr_t ident, int16_t filter, uint16_t flags,
            uint32_t filter_flags) {
  struct kevent change;
  EV_SET(&change, ident, filter, flags, filter_flags, 0, nullptr);
  return kevent(kqueue, &change, 1, nullptr, 0, nullptr) == 0;
}

}  // namespace

ExitWatch::ExitWatch(std::function<void()> on_exit)
    : kqueue_(kqueue()), on_exit_(std::move(on_exit)) {
  if (kqueue_ >= 0)
    Change(kqueue_, kStopEvent, EVFILT_USER, EV_ADD | EV_CLEAR, 0);
}

ExitWatch::~ExitWatch() {
  std::thread thread;
  {
    std::lock_guard guard(mutex_);
    thread = std::move(thread_);
  }
  if (thread.joinable()) {
    Change(kqueue_, kStopEvent, EVFILT_USER, 0, NOTE_TRIGGER);
    thread.join();
  }
  if (kqueue_ >= 0) close(kqueue_);
}

bool ExitWatch::Watch(pid_t pid) {
  if (kqueue_ < 0 || pid <= 0) return false;
  std::lock_guard guard(mutex_);
  const auto entry = watchers_.find(pid);
  if (entry != watchers_.end()) {
    ++entry->second;
    return true;
  }
  // Fails with ESRCH when the process has gone already.
  if (!Change(kqueue_, static_cast<uintptr_t>(pid), EVFILT_PROC, EV_ADD,
              NOTE_EXIT)) {
    return false;
  }
  watchers_.emplace(pid, 1);
  return true;
}

void ExitWatch::Unwatch(pid_t pid) {
  std::lock_guard guard(mutex_);
  const auto entry = watchers_.find(pid);
  // An exit removed the entry and the kernel's registration already.
  if (entry == watchers_.end()) return;
  if (--entry->second > 0) return;
  watchers_.erase(entry);
  Change(kqueue_, static_cast<uintptr_t>(pid), EVFILT_PROC, EV_DELETE, 0);
}

void ExitWatch::StartReporting() {
  std::lock_guard guard(mutex_);
  if (kqueue_ < 0 || thread_.joinable()) return;
  try {
    thread_ = std::thread(&ExitWatch::ReportExits, this);
  } catch (const std::system_error&) {
    // No thread: waits end at their deadlines instead.
  }
}

void ExitWatch::ReportExits() {
  for (;;) {
    struct kevent events[kEventsPerCall];
    const int count =
        kevent(kqueue_, nullptr, 0, events, kEventsPerCall, nullptr);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return;
    bool exited = false;
    for (int i = 0; i < count; ++i) {
      if (events[i].filter == EVFILT_USER) return;
      if (events[i].filter != EVFILT_PROC) continue;
      // The kernel drops a registration once its process has exited.
      std::lock_guard guard(mutex_);
      watchers_.erase(static_cast<pid_t>(events[i].ident));
      exited = true;
    }
    if (exited) on_exit_();
  }
}

}  // namespace appwarden::platform::macos_layer
