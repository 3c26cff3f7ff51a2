// The macOS layer's application half on GNUstep: its running applications,
// run loop and open request, with the layer's own exit_watch and
// process_facts, over the stand-ins for kqueue and libproc
// (tests/macos_rules) and for NSRunningApplication and NSWorkspace's open
// request (appkit_stand_ins). appwarden's own quit, wait and open handlers
// drive it, so what is checked is appwarden's contract: a wait ends as soon as
// a watched process exits, and "open" answers as the contract says for every
// way the system may report. scripts/check-macos builds and runs it; it is
// not built by CMake.
#import <Foundation/Foundation.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "appkit_stand_ins.h"
#include "json_writer.h"
#include "libproc.h"
#include "open_handler.h"
#include "platform/platform.h"
#include "process_records.h"
#include "quit_and_wait.h"

namespace {

namespace platform = appwarden::platform;
using namespace std::chrono_literals;

constexpr char kIdentifier[] = "com.example.standin";

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A process that waits for a signal, registered as a running application of
// a bundle in a temporary folder; killed and reaped when the object goes.
class StandInApplication {
 public:
  explicit StandInApplication(double launch_date = NAN) : pid_(fork()) {
    if (pid_ == 0) {
      for (;;) pause();
    }
    char folder[] = "/tmp/application-half-XXXXXX";
    bundle_ = std::string(mkdtemp(folder)) + "/StandIn.app";
    StandInAddRunningApplication(pid_, kIdentifier, bundle_.c_str(), launch_date);
  }
  ~StandInApplication() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    rmdir(bundle_.substr(0, bundle_.rfind('/')).c_str());
  }
  StandInApplication(const StandInApplication&) = delete;
  StandInApplication& operator=(const StandInApplication&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& bundle() const { return bundle_; }

 private:
  const pid_t pid_;
  std::string bundle_;
};

// The request that an inspection of `application` would make: its bundle and
// its one process as the layer describes it.
appwarden::RequestDocument RequestFor(const StandInApplication& application,
                                      platform::Workspace& workspace) {
  appwarden::RequestDocument request;
  request.bundle_path = platform::CanonicalPath(application.bundle());
  request.bundle_identifier = kIdentifier;
  request.timeout_milliseconds = 20000;
  const auto running = workspace.RunningApplicationWithProcessIdentifier(application.pid());
  if (running == nullptr) return request;
  if (const auto record = appwarden::ProcessInfo(*running)) {
    request.processes.push_back({.pid = record->pid, .launched_at = record->launched_at});
  }
  return request;
}

TEST(ApplicationHalfTest, RunningApplicationsAreTheProcessesTheyName) {
  StandInApplication application;
  const auto workspace = platform::MakeWorkspace();
  const auto running = workspace->RunningApplicationWithProcessIdentifier(application.pid());
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->BundleIdentifier(), kIdentifier);
  EXPECT_EQ(running->BundlePath(), application.bundle());
  EXPECT_FALSE(running->IsTerminated());
  // The launch date is the kernel's start time, which every process has.
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(running->LaunchDate());
  EXPECT_NEAR(*running->LaunchDate(), now, 60);
  bool listed = false;
  for (const auto& each : workspace->RunningApplications())
    listed = listed || each->ProcessIdentifier() == application.pid();
  EXPECT_TRUE(listed);
  EXPECT_EQ(workspace->RunningApplicationWithProcessIdentifier(application.pid() + 100000),
            nullptr);
}

// A caller that the kernel refuses to describe processes to (a sandbox) keeps
// the running application's own facts: its launch date, and its terminated
// flag.
TEST(ApplicationHalfTest, ARefusedProcessKeepsTheApplicationsOwnFacts) {
  StandInApplication application(1700000000.5);
  const auto workspace = platform::MakeWorkspace();
  proc_pidinfo_stand_in_sandbox(1);
  const auto running = workspace->RunningApplicationWithProcessIdentifier(application.pid());
  proc_pidinfo_stand_in_sandbox(0);
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->LaunchDate(), 1700000000.5);
  EXPECT_FALSE(running->IsTerminated());
}

// The run loop returns as soon as a watched process exits, long before its
// deadline.
TEST(ApplicationHalfTest, TheRunLoopReturnsWhenAWatchedProcessExits) {
  StandInApplication application;
  const auto workspace = platform::MakeWorkspace();
  const auto running = workspace->RunningApplicationWithProcessIdentifier(application.pid());
  ASSERT_NE(running, nullptr);
  std::thread killer([&] {
    std::this_thread::sleep_for(200ms);
    kill(application.pid(), SIGKILL);
  });
  const auto start = std::chrono::steady_clock::now();
  workspace->RunUntil(platform::DeadlineFromNow(20));
  const double waited = SecondsSince(start);
  killer.join();
  EXPECT_LT(waited, 10.0);
  EXPECT_TRUE(running->IsTerminated());
}

// "quit" asks the very process to quit; "wait" then answers "closed" as soon
// as it has gone.
TEST(ApplicationHalfTest, QuitThenWaitAnswersClosed) {
  StandInApplication application;
  const auto workspace = platform::MakeWorkspace();
  const appwarden::RequestDocument request = RequestFor(application, *workspace);
  ASSERT_EQ(request.processes.size(), 1u);
  const appwarden::Reply quit = appwarden::QuitHandler(request, *workspace);
  EXPECT_EQ(appwarden::WriteJson(quit.envelope), R"({"format":1,"ok":true,"requested":true})");
  EXPECT_EQ(StandInTerminateRequests(application.pid()), 1);
  const auto start = std::chrono::steady_clock::now();
  const appwarden::Reply wait = appwarden::WaitHandler(request, *workspace);
  EXPECT_EQ(appwarden::WriteJson(wait.envelope), R"({"format":1,"ok":true,"closed":true})");
  EXPECT_LT(SecondsSince(start), 10.0);
}

// Every way the system may report an open request, and appwarden's answer.
TEST(ApplicationHalfTest, OpenAnswersAsTheContractSays) {
  StandInApplication application;
  constexpr double kLimit = 4;
  const struct {
    const char* name;
    StandInOpenOutcome outcome;
    double delay;
    bool opened;
    bool answers_early;  // long before the time limit
  } cases[] = {
      {"the application, later", kStandInOpenSucceeds, 0.1, true, true},
      {"an error, later", kStandInOpenFails, 0.1, false, true},
      {"both, later", kStandInOpenReportsBoth, 0.1, false, true},
      {"within the call", kStandInOpenReportsWithinTheCall, 0, true, true},
      {"an exception", kStandInOpenThrows, 0, false, true},
      {"never", kStandInOpenNeverReports, 0, false, false},
      {"the application after the answer", kStandInOpenSucceeds, kLimit + 1, false, false},
  };
  for (const auto& c : cases) {
    const auto workspace = platform::MakeWorkspace();
    StandInSetOpenOutcome(c.outcome, application.pid(), c.delay);
    const int reports = StandInOpenReports();
    appwarden::RequestDocument request;
    request.bundle_path = application.bundle();
    const auto start = std::chrono::steady_clock::now();
    const appwarden::Reply reply =
        appwarden::OpenHandler(request, *workspace, {.time_limit_seconds = kLimit});
    const double answered = SecondsSince(start);
    EXPECT_EQ(
        appwarden::WriteJson(reply.envelope),
        std::string(R"({"format":1,"ok":true,"opened":)") + (c.opened ? "true" : "false") + "}")
        << c.name;
    EXPECT_EQ(reply.exit_status, c.opened ? 0 : 4) << c.name;
    if (c.answers_early) {
      EXPECT_LT(answered, kLimit / 2) << c.name;
    } else {
      EXPECT_GE(answered, kLimit) << c.name;
    }
    if (c.outcome == kStandInOpenSucceeds && !c.opened) {
      // The report that comes after the answer finds its state alive and
      // changes nothing.
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (StandInOpenReports() == reports && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
      EXPECT_GT(StandInOpenReports(), reports) << c.name;
    }
  }
  StandInSetOpenOutcome(kStandInOpenFails, 0, 0.1);
}

}  // namespace
