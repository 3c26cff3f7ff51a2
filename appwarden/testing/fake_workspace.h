// A workspace for unit tests of the logic: a list of running applications that
// the test sets up and changes at will, the platform's choice of bundle per
// identifier, and hooks that stand in for the open request and the run loop.
// Bundles themselves are real directories, read by the real platform functions.
#ifndef APPWARDEN_TESTING_FAKE_WORKSPACE_H_
#define APPWARDEN_TESTING_FAKE_WORKSPACE_H_

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace appwarden_test {

namespace platform = appwarden::platform;

// One running application as the fake platform sees it; the test may change it
// at any moment, and every object made for it sees the change.
struct FakeProcess {
  pid_t pid = 0;
  std::optional<std::string> bundle_identifier = std::nullopt;
  std::optional<std::string> bundle_path = std::nullopt;
  std::optional<double> launch_date = std::nullopt;
  bool terminated = false;
  bool terminate_result = true;  // what Terminate answers
  int terminate_requests = 0;    // how often Terminate was called
};

class FakeWorkspace : public platform::Workspace {
 public:
  // Adds a running application, listed after those added before.
  std::shared_ptr<FakeProcess> AddProcess(FakeProcess process);

  std::vector<std::unique_ptr<platform::RunningApplication>>
  RunningApplications() override;
  std::unique_ptr<platform::RunningApplication>
  RunningApplicationWithProcessIdentifier(pid_t pid) override;
  std::optional<std::string> UrlForApplicationWithBundleIdentifier(
      std::string_view bundle_identifier) override;
  void OpenApplication(const std::string& bundle_path,
                       const platform::OpenConfiguration& configuration,
                       platform::OpenCompletionHandler completion) override;
  // Calls `run_until` when set, else sleeps until `deadline`.
  void RunUntil(platform::Deadline deadline) override;

  // The platform's bundle per identifier.
  std::map<std::string, std::string, std::less<>> bundle_for_identifier;
  // Stands in for the open request; without it the request never reports.
  std::function<void(const std::string& bundle_path,
                     const platform::OpenConfiguration& configuration,
                     platform::OpenCompletionHandler completion)>
      open;
  std::function<void(platform::Deadline deadline)> run_until;

  // What the logic asked, in order: "lookup <pid>" for each process look-up,
  // "pause" for each run of the run loop.
  std::vector<std::string> calls;

 private:
  std::vector<std::shared_ptr<FakeProcess>> processes_;
};

// A running application of the fake platform, for completion reports.
std::unique_ptr<platform::RunningApplication> MakeFakeApplication(
    std::shared_ptr<FakeProcess> process);

}  // namespace appwarden_test

#endif  // APPWARDEN_TESTING_FAKE_WORKSPACE_H_
