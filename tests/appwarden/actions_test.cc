// appwarden quit, wait and open end to end, with real bundles and the project's
// test application (which records the signals it receives). Every process a
// test starts is ended and reaped by the test; applications that appwarden
// opens become the test's children (it reaps orphans) once appwarden has
// exited.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

#include "appwarden_runner.h"
#include "elapsed.h"
#include "facility_skip.h"
#include "platform/platform.h"
#include "private_namespaces.h"
#include "temp_dir.h"
#include "testing/wait_limits.h"

namespace appwarden_test {
namespace {

using nlohmann::json;
using testing_support::RunResult;
using testing_support::SecondsSince;
using testing_support::TempDir;
using Clock = std::chrono::steady_clock;

constexpr auto kGenerous = std::chrono::seconds(10);

std::string SignalLog(const fs::path& log) {
  return fs::exists(log) ? testing_support::ReadFile(log) : std::string();
}

// Waits up to kGenerous for `log` to hold `expected`.
bool WaitForLog(const fs::path& log, const std::string& expected) {
  const auto deadline = Clock::now() + kGenerous;
  while (SignalLog(log) != expected) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The "launchedAt" that the platform gives process `pid` now.
std::int64_t LaunchedAt(pid_t pid) {
  const auto application = appwarden::platform::MakeWorkspace()
                               ->RunningApplicationWithProcessIdentifier(pid);
  if (!application || !application->LaunchDate()) {
    ADD_FAILURE() << "no launch date for " << pid;
    return 0;
  }
  return std::llround(*application->LaunchDate() * 1000);
}

class ActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BecomeSubreaper();
    bundle_ = CodexBundle(home_ / "Applications/Codex.app");
  }

  ApplicationProcess Start(const std::string& log_name,
                           bool ignore_sigterm = false,
                           const fs::path& bundle = {}) {
    ApplicationOptions options;
    options.signal_log = logs_ / log_name;
    options.ignore_sigterm = ignore_sigterm;
    return ApplicationProcess::Start(
        MainExecutable(bundle.empty() ? bundle_ : bundle), options);
  }

  json Inspect() const {
    return appwarden_test::Inspect("codex-app", home_.path());
  }

  RunResult Run(const std::string& command, const json& request,
                const std::vector<std::string>& environment = {}) const {
    return RunAppwarden({command, "codex-app", request.dump()}, home_.path(),
                        environment);
  }

  // Runs `command` and checks that it answered with a success envelope whose
  // one payload member `member` is given back, and with exit status `status`.
  json Payload(const std::string& command, const json& request,
               const std::string& member, int status = 0) const {
    const RunResult run = Run(command, request);
    EXPECT_EQ(run.exit_status, status) << command << " " << request.dump();
    const json envelope = Envelope(run);
    if (!envelope.is_object() || envelope.size() != 3 ||
        envelope["ok"] != true || !envelope.contains(member)) {
      ADD_FAILURE() << command << " answered " << run.standard_output;
      return json();
    }
    return envelope[member];
  }

  TempDir home_;
  TempDir logs_;
  fs::path bundle_;
};

TEST_F(ActionsTest, QuitAsksExactlyTheListedLiveProcesses) {
  TempDir elsewhere;
  const fs::path other_copy = CodexBundle(elsewhere / "Codex.app");
  ApplicationProcess listed = Start("listed");
  ApplicationProcess off_by_one = Start("off_by_one");
  ApplicationProcess gone = Start("gone");
  ApplicationProcess copy = Start("copy", false, other_copy);
  json request = Inspect();
  ASSERT_EQ(request["processes"].size(), 3u);
  ApplicationProcess later = Start("later");
  gone.End();

  json processes = json::array();
  for (json process : request["processes"]) {
    if (process["pid"] == off_by_one.pid())
      process["launchedAt"] = process["launchedAt"].get<std::int64_t>() + 1;
    processes.push_back(process);
  }
  // A process of another copy, named by its true pid and launch time.
  processes.push_back({{"pid", copy.pid()},
                       {"launchedAt", LaunchedAt(copy.pid())},
                       {"bundlePath", bundle_.string()},
                       {"bundleIdentifier", "com.openai.codex"}});
  request["processes"] = processes;

  EXPECT_EQ(Payload("quit", request, "requested"), true);
  EXPECT_TRUE(WaitForLog(logs_ / "listed", "SIGTERM\n"));
  EXPECT_TRUE(listed.WaitForExit(kGenerous));
  EXPECT_EQ(SignalLog(logs_ / "gone"), "");
  for (const auto& [process, name] :
       {std::pair{&off_by_one, "off_by_one"}, std::pair{&copy, "copy"},
        std::pair{&later, "later"}}) {
    EXPECT_EQ(SignalsReceived(*process, logs_ / name), "") << name;
  }
  EXPECT_TRUE(off_by_one.Running());
  EXPECT_TRUE(copy.Running());
  EXPECT_TRUE(later.Running());
}

TEST_F(ActionsTest, QuitWithNothingToAskIsRequested) {
  ApplicationProcess process = Start("process");
  const json inspected = Inspect();
  json without = inspected;
  without.erase("processes");
  json empty = inspected;
  empty["processes"] = json::array();
  json odd = inspected;
  odd["processes"] =
      json::array({1, "x", nullptr, json::array(), json::object()});
  for (const json& request : {without, empty, odd}) {
    EXPECT_EQ(Payload("quit", request, "requested"), true) << request.dump();
  }
  EXPECT_EQ(SignalsReceived(process, logs_ / "process"), "");
  // All gone.
  process.End();
  EXPECT_EQ(Payload("quit", inspected, "requested"), true);
}

TEST_F(ActionsTest, WaitLimitTable) {
  const json request = Inspect();
  for (const WaitLimitCase& limit : WaitLimitCases()) {
    const RunResult run = Run("wait", WithWaitLimit(request, limit));
    const std::string name = DescribeWaitLimit(limit);
    if (limit.accepted) {
      EXPECT_EQ(run.exit_status, 0) << name;
      EXPECT_EQ(Envelope(run),
                json::parse(R"({"format":1,"ok":true,"closed":true})"))
          << name;
    } else {
      EXPECT_EQ(run.exit_status, 2) << name;
      EXPECT_EQ(run.standard_output, kFailureLine) << name;
    }
  }
}

TEST_F(ActionsTest, WaitAnswersOnceTheLastListedProcessIsGone) {
  ApplicationProcess first = Start("first");
  ApplicationProcess second = Start("second");
  json request = Inspect();
  request["timeoutMs"] = 60000;
  // Both are asked to quit while appwarden waits, the second only after the
  // first has gone and a pause in which a premature answer would come. The
  // pauses only give a fault room to show: an answer before the second was
  // asked is wrong whenever it comes.
  std::atomic<bool> second_asked = false;
  std::thread quitter([&first, &second, &second_asked] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(first.pid(), SIGTERM);
    first.WaitForExit(kGenerous);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    second_asked = true;
    kill(second.pid(), SIGTERM);
  });
  const json closed = Payload("wait", request, "closed");
  const bool asked_before_the_answer = second_asked;
  quitter.join();
  EXPECT_EQ(closed, true);
  EXPECT_TRUE(asked_before_the_answer);
  EXPECT_TRUE(second.WaitForExit(std::chrono::milliseconds(0)));
}

TEST_F(ActionsTest, WaitForAProcessThatIgnoresSigtermTimesOut) {
  ApplicationProcess stubborn = Start("stubborn", true);
  json request = Inspect();
  EXPECT_EQ(Payload("quit", request, "requested"), true);
  ASSERT_TRUE(WaitForLog(logs_ / "stubborn", "SIGTERM\n"));
  request["timeoutMs"] = 1000;
  const auto start = Clock::now();
  EXPECT_EQ(Payload("wait", request, "closed"), false);
  EXPECT_GE(SecondsSince(start), 1.0);
  EXPECT_TRUE(stubborn.Running());
}

TEST_F(ActionsTest, OpenStartsTheBundleInASessionOfItsOwn) {
  const json request = Inspect();
  const fs::path report = logs_ / "report";
  const RunResult run = Run("open", request,
                            {"TEST_APPLICATION_REPORT=" + report.string(),
                             "TEST_APPLICATION_ECHO=passed on"});
  // What the application prints never reaches appwarden's output.
  EXPECT_EQ(run.standard_output,
            "{\"format\":1,\"ok\":true,\"opened\":true}\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.standard_error, "");
  const auto values = ReadApplicationReport(report);
  ASSERT_TRUE(values);
  const pid_t pid = std::stoi(values->at("pid"));
  ApplicationProcess opened = ApplicationProcess::Adopt(pid);
  EXPECT_EQ(values->at("sid"), values->at("pid"));
  EXPECT_EQ(values->at("cwd"), "/");
  EXPECT_EQ(values->at("argv0"), MainExecutable(bundle_).string());
  EXPECT_EQ(values->at("echo"), "passed on");
  for (const char* stream : {"stdin", "stdout", "stderr"}) {
    EXPECT_EQ(values->at(stream), "/dev/null") << stream;
  }
  // appwarden ignores SIGPIPE for its own reply; the application must not
  // inherit that.
  EXPECT_EQ(values->at("sigpipe"), "default");
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"),
            MainExecutable(bundle_));

  // Opened again while it runs: reported as opened, and no second process.
  // Whatever appwarden started would be this test's child once appwarden has
  // exited, so the children tell without waiting.
  ASSERT_TRUE(WaitUntilReady(pid));
  EXPECT_EQ(Payload("open", Inspect(), "opened"), true);
  EXPECT_EQ(ChildProcesses(), std::vector<pid_t>{pid});
  const json processes = Inspect()["processes"];
  ASSERT_EQ(processes.size(), 1u);
  EXPECT_EQ(processes[0]["pid"], pid);
}

TEST_F(ActionsTest, OpenOfAnExecutableThatCannotStartIsNotOpened) {
  fs::permissions(MainExecutable(bundle_),
                  fs::perms::owner_read | fs::perms::owner_write);
  const RunResult run = Run("open", Inspect());
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(run.standard_output,
            "{\"format\":1,\"ok\":true,\"opened\":false}\n");
  EXPECT_EQ(run.standard_error, "");
}

// A reused process id: the recorded process is gone and a new process of the
// same bundle got its id. "quit" with the old record must signal nothing.
TEST_F(ActionsTest, QuitNeverSignalsAProcessThatReusedTheId) {
  const std::string home = home_.path();
  const fs::path executable = MainExecutable(bundle_);
  const fs::path logs = logs_.path();
  const auto run = RunInNewPidNamespace([&]() -> std::string {
    ApplicationOptions first_options;
    first_options.signal_log = logs / "first";
    ApplicationProcess first =
        ApplicationProcess::Start(executable, first_options);
    const RunResult inspected = RunAppwarden({"inspect", "codex-app"}, home);
    const json record = json::parse(inspected.standard_output, nullptr, false);
    if (!record.is_object())
      return "inspect failed: " + inspected.standard_output;
    const pid_t old_pid = first.pid();
    first.End();
    // A start time at least one clock tick later than the first process's.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ofstream("/proc/sys/kernel/ns_last_pid") << old_pid - 1;
    ApplicationOptions second_options;
    second_options.signal_log = logs / "second";
    ApplicationProcess second =
        ApplicationProcess::Start(executable, second_options);
    if (second.pid() != old_pid) {
      return "pid not reused: " + std::to_string(old_pid) + " then " +
             std::to_string(second.pid());
    }
    const RunResult quit =
        RunAppwarden({"quit", "codex-app", record["application"].dump()}, home);
    const std::optional<std::string> signals =
        SignalsReceived(second, logs / "second");
    return "record=" + record["application"]["processes"].dump() +
           "\nquit=" + quit.standard_output +
           "status=" + std::to_string(quit.exit_status) +
           "\nrunning=" + (second.Running() ? "yes" : "no") +
           "\nsignals=" + signals.value_or("(no marker)\n");
  });
  if (!run.available)
    SKIP_WITHOUT_FACILITY("a private pid namespace: " << run.reason);
  EXPECT_NE(
      run.output.find("quit={\"format\":1,\"ok\":true,\"requested\":true}\n"),
      std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("\"pid\":"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("status=0\nrunning=yes\nsignals="),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(run.output.ends_with("\nsignals=")) << run.output;
  EXPECT_EQ(SignalLog(logs_ / "second"), "SIGUSR2\n");
}

}  // namespace
}  // namespace appwarden_test
