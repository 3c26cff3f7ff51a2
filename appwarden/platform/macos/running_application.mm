// One application as NSWorkspace reported it. Its process is watched for its
// exit from before its start time is read: a start time that matches a record
// then proves that the watch is on that very process.
#include "running_application.h"

#include <errno.h>

#include "foundation_text.h"
#include "objc_guard.h"
#include "process_facts.h"

namespace appwarden::platform::macos_layer {
namespace {

class MacRunningApplication final : public RunningApplication {
 public:
  MacRunningApplication(NSRunningApplication* application, std::shared_ptr<WorkspaceEvents> events)
      : application_(application),
        pid_(application.processIdentifier),
        events_(std::move(events)),
        watched_(events_->Watch(pid_)),
        start_(StartOfProcess(pid_)),
        facts_refused_(!start_ && errno == EPERM) {}

  ~MacRunningApplication() override {
    if (watched_) events_->Unwatch(pid_);
  }

  pid_t ProcessIdentifier() const override { return pid_; }

  std::optional<std::string> BundleIdentifier() const override {
    return Guarded(std::optional<std::string>(),
                   [&] { return Utf8Of(application_.bundleIdentifier); });
  }

  std::optional<std::string> BundlePath() const override {
    return Guarded(std::optional<std::string>(), [&] { return PathOf(application_.bundleURL); });
  }

  // The kernel is asked afresh: NSRunningApplication's own flag changes only
  // when the main run loop turns.
  bool IsTerminated() const override {
    if (!facts_refused_ && (!start_ || StartOfProcess(pid_) != start_)) return true;
    return Guarded(false, [&] { return static_cast<bool>(application_.terminated); });
  }

  std::optional<double> LaunchDate() const override {
    if (start_) return SecondsSince1970(*start_);
    if (!facts_refused_) return std::nullopt;
    return Guarded(std::optional<double>(), [&]() -> std::optional<double> {
      NSDate* date = application_.launchDate;
      if (date == nil) return std::nullopt;
      return date.timeIntervalSince1970;
    });
  }

  // The platform's polite quit: the application may ask to save or refuse.
  bool Terminate() override {
    return Guarded(false, [&] { return static_cast<bool>([application_ terminate]); });
  }

 private:
  NSRunningApplication* const application_;
  const pid_t pid_;
  const std::shared_ptr<WorkspaceEvents> events_;
  const bool watched_;
  const std::optional<ProcessStart> start_;
  // The kernel refused to describe the process (EPERM).
  const bool facts_refused_;
};

}  // namespace

std::unique_ptr<RunningApplication> ApplicationOf(NSRunningApplication* application,
                                                  const std::shared_ptr<WorkspaceEvents>& events) {
  if (application == nil) return nullptr;
  return std::make_unique<MacRunningApplication>(application, events);
}

}  // namespace appwarden::platform::macos_layer
