// The macOS workspace: NSWorkspace's running applications and its installed
// application for a bundle identifier, the open request (application_launcher),
// and the run loop (workspace_events).
#import <AppKit/AppKit.h>

#include "application_launcher.h"
#include "foundation_text.h"
#include "objc_guard.h"
#include "platform/platform.h"
#include "running_application.h"
#include "workspace_events.h"

namespace appwarden::platform {
namespace {

using macos_layer::ApplicationOf;
using macos_layer::Guarded;
using macos_layer::PathOf;
using macos_layer::StringOf;
using macos_layer::WorkspaceEvents;

class MacWorkspace final : public Workspace {
 public:
  explicit MacWorkspace(std::shared_ptr<WorkspaceEvents> events) : events_(std::move(events)) {}

  std::vector<std::unique_ptr<RunningApplication>> RunningApplications() override {
    std::vector<std::unique_ptr<RunningApplication>> applications;
    const bool listed = Guarded(false, [&] {
      for (NSRunningApplication* application in [NSWorkspace sharedWorkspace].runningApplications) {
        if (auto wrapped = ApplicationOf(application, events_))
          applications.push_back(std::move(wrapped));
      }
      return true;
    });
    if (!listed) applications.clear();
    return applications;
  }

  std::unique_ptr<RunningApplication> RunningApplicationWithProcessIdentifier(pid_t pid) override {
    return Guarded(std::unique_ptr<RunningApplication>(), [&] {
      return ApplicationOf([NSRunningApplication runningApplicationWithProcessIdentifier:pid],
                           events_);
    });
  }

  std::optional<std::string> UrlForApplicationWithBundleIdentifier(
      std::string_view bundle_identifier) override {
    return Guarded(std::optional<std::string>(), [&]() -> std::optional<std::string> {
      NSString* identifier = StringOf(bundle_identifier);
      if (identifier == nil) return std::nullopt;
      return PathOf(
          [[NSWorkspace sharedWorkspace] URLForApplicationWithBundleIdentifier:identifier]);
    });
  }

  void OpenApplication(const std::string& bundle_path, const OpenConfiguration& configuration,
                       OpenCompletionHandler completion) override {
    macos_layer::RequestOpen(events_, bundle_path, configuration, std::move(completion));
  }

  void RunUntil(Deadline deadline) override { events_->WaitUntil(deadline); }

 private:
  const std::shared_ptr<WorkspaceEvents> events_;
};

}  // namespace

std::unique_ptr<Workspace> MakeWorkspace() {
  return std::make_unique<MacWorkspace>(WorkspaceEvents::Make());
}

}  // namespace appwarden::platform
