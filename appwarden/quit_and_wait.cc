// The quit and wait handlers.
#include "quit_and_wait.h"

#include <memory>

#include "process_records.h"

namespace appwarden {
namespace {

constexpr double kMillisecondsPerSecond = 1000.0;

// The first listed process that is still live, or nothing. Holding the object
// keeps the run loop watching that process, so the pause ends as soon as it
// goes.
std::unique_ptr<platform::RunningApplication> FirstLiveProcess(
    const RequestDocument& request, platform::Workspace& workspace) {
  for (const ListedProcess& record : request.processes) {
    if (auto application = MatchingProcess(record, request, workspace)) {
      return application;
    }
  }
  return nullptr;
}

}  // namespace

Reply QuitHandler(const RequestDocument& request,
                  platform::Workspace& workspace) {
  bool requested = true;
  for (const ListedProcess& record : request.processes) {
    if (auto application = MatchingProcess(record, request, workspace)) {
      // Evaluated first so that a refusal never spares the processes after it.
      const bool delivered = application->Terminate();
      requested = requested && delivered;
    }
  }
  return {SuccessEnvelope("requested", requested), kExitSuccess};
}

Reply WaitHandler(const RequestDocument& request,
                  platform::Workspace& workspace) {
  const double seconds = request.timeout_milliseconds / kMillisecondsPerSecond;
  // Two separate comparisons: the reading never yields NaN, and both ends are
  // accepted.
  if (seconds < kShortestWaitSeconds) return {FailureEnvelope(), kExitUsage};
  if (seconds > kLongestWaitSeconds) return {FailureEnvelope(), kExitUsage};

  const platform::Deadline deadline = platform::DeadlineFromNow(seconds);
  bool closed = false;
  while (true) {
    const auto live = FirstLiveProcess(request, workspace);
    if (!live) {
      closed = true;
      break;
    }
    workspace.RunUntil(platform::DeadlineFromNow(kWaitPauseSeconds));
    if (!(platform::TimeIntervalSinceNow(deadline) > 0)) break;
  }
  return {SuccessEnvelope("closed", closed), kExitSuccess};
}

}  // namespace appwarden
