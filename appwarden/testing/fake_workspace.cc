// The fake workspace.
#include "testing/fake_workspace.h"

#include <thread>

namespace appwarden_test {
namespace {

// Keeps no copy of the process's state: each getter reads the shared FakeProcess at the moment of
// the call. Shared ownership also lets an application outlive the workspace that made it.
class FakeApplication : public platform::RunningApplication {
 public:
  explicit FakeApplication(std::shared_ptr<FakeProcess> process)
      : process_(std::move(process)) {}

  pid_t ProcessIdentifier() const override { return process_->pid; }
  std::optional<std::string> BundleIdentifier() const override {
    return process_->bundle_identifier;
  }
  std::optional<std::string> BundlePath() const override {
    return process_->bundle_path;
  }
  bool IsTerminated() const override { return process_->terminated; }
  std::optional<double> LaunchDate() const override {
    return process_->launch_date;
  }
  // Only counts the request and gives the prepared answer. `terminated` stays as it was, so a test
  // that wants the process to end must set it itself.
  bool Terminate() override {
    ++process_->terminate_requests;
    return process_->terminate_result;
  }

 private:
  std::shared_ptr<FakeProcess> process_;
};

}  // namespace

std::unique_ptr<platform::RunningApplication> MakeFakeApplication(
    std::shared_ptr<FakeProcess> process) {
  return std::make_unique<FakeApplication>(std::move(process));
}

// The pointer returned is the one stored, so changes made through it show in later listings and
// look-ups.
std::shared_ptr<FakeProcess> FakeWorkspace::AddProcess(FakeProcess process) {
  processes_.push_back(std::make_shared<FakeProcess>(std::move(process)));
  return processes_.back();
}

std::vector<std::unique_ptr<platform::RunningApplication>>
FakeWorkspace::RunningApplications() {
  std::vector<std::unique_ptr<platform::RunningApplication>> applications;
  // Terminated processes are listed too, unlike in the look-up by pid below, and no entry goes
  // into `calls`.
  for (const auto& process : processes_) {
    applications.push_back(MakeFakeApplication(process));
  }
  return applications;
}

std::unique_ptr<platform::RunningApplication>
FakeWorkspace::RunningApplicationWithProcessIdentifier(pid_t pid) {
  calls.push_back("lookup " + std::to_string(pid));
  // Skipping terminated processes allows a pid to be reused: with a dead process 7 followed by a
  // live process 7, the live one is found.
  for (const auto& process : processes_) {
    if (process->pid == pid && !process->terminated)
      return MakeFakeApplication(process);
  }
  return nullptr;
}

std::optional<std::string> FakeWorkspace::UrlForApplicationWithBundleIdentifier(
    std::string_view bundle_identifier) {
  const auto found = bundle_for_identifier.find(bundle_identifier);
  if (found == bundle_for_identifier.end()) return std::nullopt;
  return found->second;
}

void FakeWorkspace::OpenApplication(
    const std::string& bundle_path,
    const platform::OpenConfiguration& configuration,
    platform::OpenCompletionHandler completion) {
  // The hook receives ownership of the handler and may call it at once or keep it for later.
  if (open) open(bundle_path, configuration, std::move(completion));
}

void FakeWorkspace::RunUntil(platform::Deadline deadline) {
  // Recorded before the hook runs, so that the hook already finds its own pause in `calls`.
  calls.push_back("pause");
  if (run_until) {
    // The hook replaces the sleep, so a test can change processes here without waiting in real
    // time.
    run_until(deadline);
    return;
  }
  std::this_thread::sleep_until(deadline);
}

}  // namespace appwarden_test
