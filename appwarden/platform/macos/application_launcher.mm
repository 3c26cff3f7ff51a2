// NSWorkspace's open request and the one report of its outcome.
#include "application_launcher.h"

#import <AppKit/AppKit.h>

#include <errno.h>

#include <atomic>

#include "foundation_text.h"
#include "objc_guard.h"
#include "running_application.h"

namespace appwarden::platform::macos_layer {
namespace {

// The outcome of one open request, reported at most once: a system that
// answers twice, or answers after the request failed, changes nothing.
struct OpenRequest {
  OpenCompletionHandler completion;
  std::atomic<bool> reported{false};

  void Report(std::unique_ptr<RunningApplication> application, std::optional<int> error) {
    if (reported.exchange(true)) return;
    try {
      completion(std::move(application), error);
    } catch (...) {
      // The handler's failure must not end the thread that reports.
    }
  }
};

NSDictionary* EnvironmentOf(const OpenConfiguration& configuration) {
  NSMutableDictionary* environment = [NSMutableDictionary dictionary];
  for (const auto& [name, value] : configuration.environment) {
    NSString* key = StringOf(name);
    NSString* text = StringOf(value);
    if (key != nil && text != nil) [environment setObject:text forKey:key];
  }
  return environment;
}

}  // namespace

void RequestOpen(const std::shared_ptr<WorkspaceEvents>& events, const std::string& bundle_path,
                 const OpenConfiguration& configuration, OpenCompletionHandler completion) {
  // Shared with the system's handler, which may run after this returns, or
  // never.
  auto request = std::make_shared<OpenRequest>();
  request->completion = std::move(completion);
  const std::shared_ptr<WorkspaceEvents> shared_events = events;
  // Made here, not inside the guard's lambda, so that it captures copies of
  // the shared state and not references to this call's variables.
  void (^report)(NSRunningApplication*, NSError*) =
      ^(NSRunningApplication* application, NSError* error) {
        std::unique_ptr<RunningApplication> opened;
        std::optional<int> code;
        const bool read = Guarded(false, [&] {
          opened = ApplicationOf(application, shared_events);
          if (error != nil) code = static_cast<int>(error.code);
          return true;
        });
        if (!read) {
          opened = nullptr;
          code = EIO;
        }
        request->Report(std::move(opened), code);
        shared_events->Notify();
      };
  const bool asked = Guarded(false, [&] {
    NSString* path = StringOf(bundle_path);
    if (path == nil || path.length == 0) return false;
    NSWorkspaceOpenConfiguration* settings = [NSWorkspaceOpenConfiguration configuration];
    settings.activates = configuration.activates;
    settings.createsNewApplicationInstance = configuration.creates_new_application_instance;
    settings.environment = EnvironmentOf(configuration);
    // The handler runs on a concurrent queue of the system's.
    [[NSWorkspace sharedWorkspace] openApplicationAtURL:[NSURL fileURLWithPath:path]
                                          configuration:settings
                                      completionHandler:report];
    return true;
  });
  if (!asked) {
    request->Report(nullptr, EIO);
    events->Notify();
  }
}

}  // namespace appwarden::platform::macos_layer
