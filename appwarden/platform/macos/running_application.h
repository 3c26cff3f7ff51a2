// Running applications on macOS: NSRunningApplication objects, each watched for
// its process's exit from before its start time is read, so that whatever it
// reports or does concerns that very process. Objective-C++ only.
#ifndef APPWARDEN_PLATFORM_MACOS_RUNNING_APPLICATION_H_
#define APPWARDEN_PLATFORM_MACOS_RUNNING_APPLICATION_H_

#import <AppKit/AppKit.h>

#include <memory>

#include "platform/platform.h"
#include "workspace_events.h"

namespace appwarden::platform::macos_layer {

// The running application of `application`, or nothing for nil. The launch
// date is the kernel's start time of the process (libproc), which every
// process has; when the kernel refuses to describe it (a sandboxed caller),
// the application's own facts stand in: NSRunningApplication's launchDate,
// known only for what the system's launch services started, and terminated,
// refreshed only when the main run loop turns.
std::unique_ptr<RunningApplication> ApplicationOf(
    NSRunningApplication* application,
    const std::shared_ptr<WorkspaceEvents>& events);

}  // namespace appwarden::platform::macos_layer

#endif  // APPWARDEN_PLATFORM_MACOS_RUNNING_APPLICATION_H_
