// Running applications through the Linux platform layer, with the test
// application started from real bundles: the listing from /proc, one
// application by process id and its launch date, termination seen through the
// pidfd, and Terminate reaching only its own process.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "application_process.h"
#include "elapsed.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace platform = appwarden::platform;
using appwarden_test::ApplicationOptions;
using appwarden_test::ApplicationProcess;
using appwarden_test::MainExecutable;
using appwarden_test::PlistFormat;
using testing_support::ReadFile;
using testing_support::SecondsSince;
using testing_support::TempDir;

constexpr auto kGenerous = std::chrono::seconds(10);

// A bundle holding the test application, with the identifier "com.example.app".
fs::path SampleBundle(const fs::path& path,
                      PlistFormat format = PlistFormat::kXml) {
  return appwarden_test::ApplicationBundle(
      path, {.identifier = "com.example.app", .format = format});
}

const platform::RunningApplication* Find(
    const std::vector<std::unique_ptr<platform::RunningApplication>>&
        applications,
    pid_t pid) {
  for (const auto& application : applications) {
    if (application->ProcessIdentifier() == pid) return application.get();
  }
  return nullptr;
}

TEST(RunningApplicationsTest, ListsProcessesThatRunFromABundle) {
  TempDir dir;
  const fs::path xml_bundle = SampleBundle(dir / "Xml.app");
  const fs::path binary_bundle =
      SampleBundle(dir / "nested/Binary.APP", PlistFormat::kBinary);
  fs::copy_file(appwarden_test::TestApplicationPath(), dir / "loose");
  ApplicationProcess first =
      ApplicationProcess::Start(MainExecutable(xml_bundle));
  ApplicationProcess second =
      ApplicationProcess::Start(MainExecutable(binary_bundle));
  ApplicationProcess loose = ApplicationProcess::Start(dir / "loose");

  const auto workspace = platform::MakeWorkspace();
  const auto applications = workspace->RunningApplications();
  for (size_t i = 1; i < applications.size(); ++i) {
    EXPECT_LT(applications[i - 1]->ProcessIdentifier(),
              applications[i]->ProcessIdentifier());
  }
  EXPECT_EQ(Find(applications, loose.pid()), nullptr);
  EXPECT_EQ(Find(applications, getpid()), nullptr);
  for (const auto& [process, bundle] :
       {std::pair{&first, xml_bundle}, std::pair{&second, binary_bundle}}) {
    const platform::RunningApplication* application =
        Find(applications, process->pid());
    ASSERT_NE(application, nullptr) << bundle;
    EXPECT_EQ(application->BundlePath(), bundle.string());
    EXPECT_EQ(application->BundleIdentifier(), "com.example.app");
    EXPECT_FALSE(application->IsTerminated());
  }
}

TEST(RunningApplicationsTest,
     ByProcessIdentifierTheSameApplicationAndLaunchDate) {
  TempDir dir;
  const fs::path bundle = SampleBundle(dir / "Sample.app");
  ApplicationOptions options;
  options.report = dir / "report";
  options.second_thread = true;
  ApplicationProcess process =
      ApplicationProcess::Start(MainExecutable(bundle), options);
  const auto report = appwarden_test::ReadApplicationReport(dir / "report");
  ASSERT_TRUE(report);
  const pid_t thread = std::stoi(report->at("thread"));
  ASSERT_NE(thread, process.pid());

  const auto workspace = platform::MakeWorkspace();
  const auto first =
      workspace->RunningApplicationWithProcessIdentifier(process.pid());
  const auto second =
      platform::MakeWorkspace()->RunningApplicationWithProcessIdentifier(
          process.pid());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->BundlePath(), bundle.string());
  ASSERT_TRUE(first->LaunchDate() && second->LaunchDate());
  EXPECT_EQ(*first->LaunchDate(), *second->LaunchDate());
  const double now = std::chrono::duration<double>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  EXPECT_NEAR(*first->LaunchDate(), now, 60.0);
  // A thread of the application is not a process; nor are these.
  for (const pid_t pid :
       {thread, pid_t{0}, pid_t{-1}, getpid(), pid_t{1} << 30}) {
    EXPECT_EQ(workspace->RunningApplicationWithProcessIdentifier(pid), nullptr)
        << pid;
  }
}

TEST(RunningApplicationsTest, ZombieIsTerminatedAndWakesTheRunLoop) {
  TempDir dir;
  const fs::path bundle = SampleBundle(dir / "Sample.app");
  ApplicationProcess process =
      ApplicationProcess::Start(MainExecutable(bundle));
  const auto workspace = platform::MakeWorkspace();
  auto application =
      workspace->RunningApplicationWithProcessIdentifier(process.pid());
  ASSERT_TRUE(application);
  EXPECT_FALSE(application->IsTerminated());

  // The process quits on SIGTERM; it stays a zombie until the test reaps it.
  EXPECT_TRUE(application->Terminate());
  const auto start = std::chrono::steady_clock::now();
  workspace->RunUntil(platform::DeadlineFromNow(30));
  EXPECT_LT(SecondsSince(start), 20.0);
  ASSERT_TRUE(process.WaitForExit(kGenerous));
  EXPECT_TRUE(application->IsTerminated());
  EXPECT_EQ(workspace->RunningApplicationWithProcessIdentifier(process.pid()),
            nullptr);
  // An exit wakes the loop once: the next wait lasts until its deadline.
  const auto again = std::chrono::steady_clock::now();
  workspace->RunUntil(platform::DeadlineFromNow(0.2));
  EXPECT_GE(SecondsSince(again), 0.19);

  process.End();
  EXPECT_TRUE(application->IsTerminated());
  EXPECT_FALSE(application->Terminate());
}

TEST(RunningApplicationsTest, TerminateReachesOnlyItsOwnProcess) {
  TempDir dir;
  const fs::path bundle = SampleBundle(dir / "Sample.app");
  ApplicationOptions stubborn;
  stubborn.ignore_sigterm = true;
  stubborn.signal_log = dir / "target.log";
  ApplicationOptions recording;
  recording.signal_log = dir / "bystander.log";
  ApplicationProcess target =
      ApplicationProcess::Start(MainExecutable(bundle), stubborn);
  ApplicationProcess bystander =
      ApplicationProcess::Start(MainExecutable(bundle), recording);
  const auto workspace = platform::MakeWorkspace();
  const auto application =
      workspace->RunningApplicationWithProcessIdentifier(target.pid());
  ASSERT_TRUE(application);
  // Asked twice, it gets the signal twice (the second after the first was
  // handled, since a pending signal is not queued again).
  for (const std::string expected : {"SIGTERM\n", "SIGTERM\nSIGTERM\n"}) {
    EXPECT_TRUE(application->Terminate());
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (ReadFile(dir / "target.log") != expected &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ReadFile(dir / "target.log"), expected);
  }
  EXPECT_TRUE(target.Running());
  EXPECT_TRUE(bystander.Running());
  EXPECT_EQ(appwarden_test::SignalsReceived(bystander, dir / "bystander.log"),
            "");
}

}  // namespace
