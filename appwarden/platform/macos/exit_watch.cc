// The kqueue behind ExitWatch: one EVFILT_PROC registration per watched pid,
// its watchers counted so that several objects can watch one process, and an
// EVFILT_USER event that tells the reporting thread to stop.
#include "exit_watch.h"

#include <errno.h>
#include <sys/event.h>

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
  if (kqueue_.valid())
    Change(kqueue_.get(), kStopEvent, EVFILT_USER, EV_ADD | EV_CLEAR, 0);
}

ExitWatch::~ExitWatch() {
  std::thread thread;
  {
    std::lock_guard guard(mutex_);
    thread = std::move(thread_);
  }
  if (thread.joinable()) {
    Change(kqueue_.get(), kStopEvent, EVFILT_USER, 0, NOTE_TRIGGER);
    thread.join();
  }
}

bool ExitWatch::Watch(pid_t pid) {
  if (!kqueue_.valid() || pid <= 0) return false;
  const auto ident = static_cast<uintptr_t>(pid);
  bool replaced = false;
  bool watched = false;
  bool reporting = false;
  {
    std::lock_guard guard(mutex_);
    if (watchers_.contains(pid)) {
      // Adding a registration that exists only changes its flags
      // (filt_proctouch in XNU's kern_event.c), and it stays tied to the
      // process it was made for, which may have exited since, its report
      // still queued, while the pid names another process now. Deleted and
      // made again, it is tied to the process that holds the pid now.
      Change(kqueue_.get(), ident, EVFILT_PROC, EV_DELETE, 0);
      replaced = true;
    }
    // Fails with ESRCH when no process holds the pid.
    watched = Change(kqueue_.get(), ident, EVFILT_PROC, EV_ADD, NOTE_EXIT);
    if (watched) ++watchers_[pid];
    reporting = thread_.joinable();
  }
  // The registration deleted may have taken a queued exit with it: the loop
  // is woken in its place, and looks for itself.
  if (replaced && reporting) on_exit_();
  return watched;
}

void ExitWatch::Unwatch(pid_t pid) {
  std::lock_guard guard(mutex_);
  const auto entry = watchers_.find(pid);
  if (entry == watchers_.end()) return;
  if (--entry->second > 0) return;
  watchers_.erase(entry);
  // Fails harmlessly when the kernel has dropped it after reporting the exit.
  Change(kqueue_.get(), static_cast<uintptr_t>(pid), EVFILT_PROC, EV_DELETE, 0);
}

void ExitWatch::StartReporting() {
  std::lock_guard guard(mutex_);
  if (!kqueue_.valid() || thread_.joinable()) return;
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
        kevent(kqueue_.get(), nullptr, 0, events, kEventsPerCall, nullptr);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return;
    bool exited = false;
    for (int i = 0; i < count; ++i) {
      if (events[i].filter == EVFILT_USER) return;
      // The kernel drops a registration once it has reported its exit; the
      // watchers keep their count until they unwatch.
      if (events[i].filter == EVFILT_PROC) exited = true;
    }
    if (exited) on_exit_();
  }
}

}  // namespace appwarden::platform::macos_layer
