// The Linux workspace's run loop and open request: the loop returns at its
// deadline or when a report wakes it, and opening a bundle starts its main
// executable in a session of its own, or reports the copy already running.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "application_process.h"
#include "elapsed.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace platform = appwarden::platform;
using appwarden_test::ApplicationBundle;
using appwarden_test::ApplicationProcess;
using appwarden_test::BundleOptions;
using appwarden_test::MainExecutable;
using appwarden_test::MakeBundle;
using testing_support::SecondsSince;
using testing_support::TempDir;

TEST(RunLoopTest, ReturnsAtItsDeadlineWhenNothingHappens) {
  const auto workspace = platform::MakeWorkspace();
  const auto start = std::chrono::steady_clock::now();
  workspace->RunUntil(platform::DeadlineFromNow(0.15));
  EXPECT_GE(SecondsSince(start), 0.149);
  EXPECT_LT(SecondsSince(start), 5.0);
  const auto past = std::chrono::steady_clock::now();
  workspace->RunUntil(platform::DeadlineFromNow(-1));
  EXPECT_LT(SecondsSince(past), 0.5);
}

// What a completion handler was given, and on which thread.
struct Outcome {
  std::mutex mutex;
  bool done = false;
  pid_t pid = 0;
  std::optional<int> error;
  std::thread::id thread;
};

platform::OpenCompletionHandler Recorder(
    const std::shared_ptr<Outcome>& outcome) {
  return [outcome](std::unique_ptr<platform::RunningApplication> application,
                   std::optional<int> error) {
    const std::lock_guard<std::mutex> lock(outcome->mutex);
    outcome->done = true;
    outcome->pid = application ? application->ProcessIdentifier() : 0;
    outcome->error = error;
    outcome->thread = std::this_thread::get_id();
  };
}

// Opens `bundle` and runs the loop until the outcome is reported (or a generous
// limit).
std::shared_ptr<Outcome> Open(platform::Workspace& workspace,
                              const fs::path& bundle,
                              double* seconds = nullptr) {
  auto outcome = std::make_shared<Outcome>();
  const auto start = std::chrono::steady_clock::now();
  workspace.OpenApplication(bundle, platform::OpenConfiguration(),
                            Recorder(outcome));
  const platform::Deadline deadline = platform::DeadlineFromNow(20);
  for (;;) {
    {
      const std::lock_guard<std::mutex> lock(outcome->mutex);
      if (outcome->done || platform::TimeIntervalSinceNow(deadline) <= 0) break;
    }
    // One long wait: it ends early only because the report woke it.
    workspace.RunUntil(deadline);
  }
  if (seconds != nullptr) *seconds = SecondsSince(start);
  return outcome;
}

TEST(OpenApplicationTest, StartsTheMainExecutableInASessionOfItsOwn) {
  appwarden_test::BecomeSubreaper();
  TempDir dir;
  const fs::path bundle =
      ApplicationBundle(dir / "Sample.app", {.identifier = "com.example.app"});
  // The application inherits the caller's environment unchanged.
  setenv("TEST_APPLICATION_REPORT", (dir / "report").c_str(), 1);
  setenv("TEST_APPLICATION_ECHO", "inherited", 1);
  const auto workspace = platform::MakeWorkspace();
  double seconds = 0;
  const auto outcome = Open(*workspace, bundle, &seconds);
  unsetenv("TEST_APPLICATION_REPORT");
  unsetenv("TEST_APPLICATION_ECHO");

  ASSERT_TRUE(outcome->done);
  EXPECT_LT(seconds, 15.0);  // woken by the report, not by the 20-second limit
  EXPECT_NE(outcome->thread, std::this_thread::get_id());
  EXPECT_FALSE(outcome->error);
  ASSERT_GT(outcome->pid, 0);
  ApplicationProcess started = ApplicationProcess::Adopt(outcome->pid);
  const auto report = appwarden_test::ReadApplicationReport(dir / "report");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->at("pid"), std::to_string(outcome->pid));
  EXPECT_EQ(report->at("sid"), std::to_string(outcome->pid));
  EXPECT_EQ(report->at("cwd"), "/");
  EXPECT_EQ(report->at("argv0"), MainExecutable(bundle).string());
  EXPECT_EQ(report->at("echo"), "inherited");
  for (const char* stream : {"stdin", "stdout", "stderr"}) {
    EXPECT_EQ(report->at(stream), "/dev/null") << stream;
  }

  // Already running from that bundle (reached through another spelling):
  // reported as it is, and no second process is started.
  ASSERT_TRUE(appwarden_test::WaitUntilReady(outcome->pid));
  const auto again = Open(*workspace, dir / "." / "Sample.app/");
  EXPECT_EQ(again->pid, outcome->pid);
  EXPECT_FALSE(again->error);
}

TEST(OpenApplicationTest, BundleWithoutAStartableExecutableReportsAnError) {
  TempDir dir;
  BundleOptions no_executable;
  no_executable.identifier = "com.example.app";
  no_executable.with_executable = false;
  MakeBundle(dir / "Empty.app", no_executable);
  const fs::path not_executable =
      ApplicationBundle(dir / "Plain.app", {.identifier = "com.example.app"});
  fs::permissions(MainExecutable(not_executable),
                  fs::perms::owner_read | fs::perms::owner_write);
  const auto workspace = platform::MakeWorkspace();
  for (const fs::path& bundle :
       {dir / "Empty.app", not_executable, dir / "Missing.app",
        fs::path(dir / "Empty.app/Contents")}) {
    const auto outcome = Open(*workspace, bundle);
    ASSERT_TRUE(outcome->done) << bundle;
    EXPECT_EQ(outcome->pid, 0) << bundle;
    EXPECT_TRUE(outcome->error) << bundle;
  }
}

}  // namespace
