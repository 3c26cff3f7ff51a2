// The open handler and its completion handler.
#include "open_handler.h"

#include <memory>
#include <string>

namespace appwarden {
namespace {

platform::OpenConfiguration OpenSettings() {
  platform::OpenConfiguration configuration;
  configuration.activates = true;
  configuration.creates_new_application_instance = false;
  // Nothing added to the application's environment.
  configuration.environment.clear();
  return configuration;
}

bool IsDone(OpenCompletion& completion) {
  std::lock_guard guard(completion.lock);
  return completion.done;
}

}  // namespace

Reply OpenHandler(const RequestDocument& request,
                  platform::Workspace& workspace, const OpenTiming& timing) {
  const platform::OpenConfiguration configuration = OpenSettings();
  auto completion = std::make_shared<OpenCompletion>();
  // The gate let the request through only with a "bundlePath".
  const std::string path = request.bundle_path.value_or(std::string());

  // The completion handler holds its own reference, so the state outlives this
  // function when the report comes late.
  workspace.OpenApplication(
      path, configuration,
      [completion](std::unique_ptr<platform::RunningApplication> application,
                   std::optional<int> error) {
        std::lock_guard guard(completion->lock);
        completion->success = application != nullptr && !error.has_value();
        completion->done = true;
      });
  const platform::Deadline deadline =
      platform::DeadlineFromNow(timing.time_limit_seconds);

  while (platform::TimeIntervalSinceNow(deadline) > 0 && !IsDone(*completion)) {
    workspace.RunUntil(platform::DeadlineFromNow(timing.pause_seconds));
  }

  bool opened;
  {
    std::lock_guard guard(completion->lock);
    opened = completion->done && completion->success;
  }
  return {SuccessEnvelope("opened", opened),
          opened ? kExitSuccess : kExitNotOpened};
}

}  // namespace appwarden
