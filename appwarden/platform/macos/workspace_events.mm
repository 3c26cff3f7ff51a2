// The run loop's wake-ups on macOS: a perform on the loop's thread for reports
// from other threads and for the exits that ExitWatch's thread sees, each
// counted, so that a wait can tell them from the loop's other sources; the
// wait itself runs the loop with a timer at its deadline.
#include "workspace_events.h"

#import <Foundation/Foundation.h>

#include <algorithm>
#include <atomic>

#include "objc_guard.h"

// The target of the run loop's wake-ups and of its deadline timer: both only
// need to be handled for the loop to return.
@interface AppwardenRunLoopWaker : NSObject
- (void)wake;
- (void)deadlineReached:(NSTimer*)timer;
@end

@implementation AppwardenRunLoopWaker
- (void)wake {
}
- (void)deadlineReached:(NSTimer*)timer {
}
@end

namespace appwarden::platform::macos_layer {

struct WorkspaceEvents::Waker {
  NSThread* const thread = [NSThread currentThread];
  AppwardenRunLoopWaker* const target = [[AppwardenRunLoopWaker alloc] init];
  std::atomic<std::uint64_t> wakes{0};
  // The wakes that a wait has returned for; read and written on the loop's
  // thread only.
  std::uint64_t wakes_handled = 0;

  void Wake() {
    wakes.fetch_add(1);
    // A perform that fails leaves the loop to its deadline.
    GuardedCall([&] {
      [target performSelector:@selector(wake) onThread:thread withObject:nil waitUntilDone:NO];
    });
  }
};

std::shared_ptr<WorkspaceEvents> WorkspaceEvents::Make() {
  return std::shared_ptr<WorkspaceEvents>(new WorkspaceEvents(std::make_shared<Waker>()));
}

WorkspaceEvents::WorkspaceEvents(std::shared_ptr<Waker> waker)
    : waker_(std::move(waker)), watch_([waker = waker_] { waker->Wake(); }) {}

WorkspaceEvents::~WorkspaceEvents() = default;

bool WorkspaceEvents::Watch(pid_t pid) { return watch_.Watch(pid); }

void WorkspaceEvents::Unwatch(pid_t pid) { watch_.Unwatch(pid); }

void WorkspaceEvents::Notify() { waker_->Wake(); }

// The deadline is a timer on the loop: without a source or timer the loop
// would return at once, and a pause would spin. A wake that came while no wait
// ran, between a caller's look at what it waits for and this call, ends the
// wait at once, so that no report is lost.
void WorkspaceEvents::WaitUntil(Deadline deadline) {
  watch_.StartReporting();
  std::uint64_t wakes = waker_->wakes.load();
  // Returning early is allowed; the callers loop until their deadline.
  GuardedCall([&] {
    if (wakes != waker_->wakes_handled) return;
    NSRunLoop* loop = [NSRunLoop currentRunLoop];
    NSDate* limit =
        [NSDate dateWithTimeIntervalSinceNow:std::max(0.0, TimeIntervalSinceNow(deadline))];
    NSTimer* timer = [[NSTimer alloc] initWithFireDate:limit
                                              interval:0
                                                target:waker_->target
                                              selector:@selector(deadlineReached:)
                                              userInfo:nil
                                               repeats:NO];
    [loop addTimer:timer forMode:NSDefaultRunLoopMode];
    while (wakes == waker_->wakes_handled && TimeIntervalSinceNow(deadline) > 0) {
      [loop runMode:NSDefaultRunLoopMode beforeDate:limit];
      wakes = waker_->wakes.load();
    }
    [timer invalidate];
  });
  waker_->wakes_handled = wakes;
}

}  // namespace appwarden::platform::macos_layer
