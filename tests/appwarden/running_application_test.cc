// Running applications through the Linux platform layer, with the test
// application started from real bundles: the listing from /proc, one
// application by process id and its launch date, termination seen through the
// pidfd, Terminate reaching only its own process, and a process in its exit
// still there until it has exited.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "application_process.h"
#include "elapsed.h"
#include "facility_skip.h"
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

// The test application as process 1 of a new pid namespace, beside a second
// process of that namespace whose parent is outside it (a helper of this
// test). When process 1 of a namespace exits, the kernel holds it in its exit,
// its memory already given up, until every other process of the namespace has
// been reaped (zap_pid_ns_processes): here until Release(), when the helper
// reaps the second process.
class ExitHeldByNamespace {
 public:
  explicit ExitHeldByNamespace(const fs::path& executable) {
    int to_test[2], from_test[2];
    if (pipe2(to_test, O_CLOEXEC) != 0 || pipe2(from_test, O_CLOEXEC) != 0) {
      reason_ = "no pipe";
      return;
    }
    helper_ = fork();
    if (helper_ == 0) {
      // The release is the end of the test's writing end: no other may stay.
      close(to_test[0]);
      close(from_test[1]);
      RunHelper(executable, to_test[1], from_test[0]);
    }
    close(to_test[1]);
    close(from_test[0]);
    release_ = from_test[1];
    char answer[256] = {};
    const ssize_t count = read(to_test[0], answer, sizeof answer - 1);
    close(to_test[0]);
    if (count > 0 && answer[0] == 'P') {
      application_ = atoi(answer + 1);
    } else {
      reason_ = count > 0 ? answer : "the helper said nothing";
    }
  }

  ~ExitHeldByNamespace() {
    // Its pid cannot pass to another process before the release, as the
    // helper, its parent, reaps it only then.
    if (release_ >= 0 && application_ > 0) kill(application_, SIGKILL);
    Release();
    if (helper_ > 0) waitpid(helper_, nullptr, 0);
  }

  pid_t application() const { return application_; }
  const std::string& reason() const { return reason_; }

  void Release() {
    if (release_ >= 0) close(release_);
    release_ = -1;
  }

 private:
  // In the helper, a forked child: reports through `report` only.
  [[noreturn]] static void RunHelper(const fs::path& executable, int report,
                                     int release) {
    if (unshare(CLONE_NEWPID) != 0 &&
        unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
      const std::string why =
          std::string("no private pid namespace: ") + strerror(errno);
      (void)!write(report, why.data(), why.size());
      _exit(1);
    }
    const std::string path = executable.string();
    const pid_t application = fork();
    if (application == 0)
      appwarden_test::ExecWithStreamsOnDevNull(path, environ);
    const pid_t second = fork();
    if (second == 0) {
      for (;;) pause();
    }
    const std::string pid = "P" + std::to_string(application);
    (void)!write(report, pid.data(), pid.size());
    char byte;
    while (read(release, &byte, 1) < 0 && errno == EINTR) {
    }
    kill(second, SIGKILL);
    waitpid(second, nullptr, 0);
    waitpid(application, nullptr, 0);
    _exit(0);
  }

  pid_t helper_ = -1;
  pid_t application_ = -1;
  int release_ = -1;
  std::string reason_;
};

TEST(RunningApplicationsTest, AnApplicationInItsExitIsThereUntilItHasExited) {
  TempDir dir;
  const fs::path bundle = SampleBundle(dir / "Sample.app");
  ExitHeldByNamespace held(MainExecutable(bundle));
  if (held.application() <= 0) SKIP_WITHOUT_FACILITY(held.reason());
  const pid_t pid = held.application();
  ASSERT_TRUE(appwarden_test::WaitUntilReady(pid));
  const ApplicationProcess application = ApplicationProcess::Adopt(pid);
  const auto workspace = platform::MakeWorkspace();
  ASSERT_TRUE(workspace->RunningApplicationWithProcessIdentifier(pid));

  // Asked to quit, it is held in its exit with no executable left to name.
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  while (fs::exists(exe) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(fs::exists(exe));
  ASSERT_TRUE(application.Running());

  // Let go after a pause in which a premature answer would come; an answer
  // before the exit is wrong whenever it comes.
  std::thread releaser([&held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held.Release();
  });
  const auto answer = workspace->RunningApplicationWithProcessIdentifier(pid);
  const bool exited_at_the_answer = !application.Running();
  releaser.join();
  EXPECT_EQ(answer, nullptr);
  EXPECT_TRUE(exited_at_the_answer);
}

}  // namespace
