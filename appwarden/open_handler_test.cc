/*
 * Runs OpenHandler against a fake workspace whose `open` callback decides when the completion
 * handler is called: at once, from another thread, during a pause, after the answer or not at all.
 * The `calls` list of the fake shows whether the handler paused, and `run_until` lets a test act
 * inside a pause. Each test then checks the "opened" member, the exit status or both.
 */
#include "open_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testing/fake_workspace.h"

namespace appwarden {
namespace {

using appwarden_test::FakeProcess;
using appwarden_test::FakeWorkspace;

// The path need not exist, because OpenHandler passes it to the workspace without looking at the
// disk.
constexpr char kBundle[] = "/nonexistent/Codex.app";
// Short limits so that the cases without a report end quickly.
constexpr OpenTiming kShortTiming{.time_limit_seconds = 0.5,
                                  .pause_seconds = 0.05};

// Sets bundle_path as the gate would have; without it OpenHandler would ask for an empty path.
RequestDocument Request() {
  return {.target = "codex-app", .bundle_path = kBundle};
}

// Makes a new object for each report, since the completion handler takes ownership. OpenHandler
// tests just whether the pointer is null, so the pid has no effect on the answer.
std::unique_ptr<platform::RunningApplication> AnApplication() {
  return appwarden_test::MakeFakeApplication(
      std::make_shared<FakeProcess>(FakeProcess{.pid = 7}));
}

class OpenHandlerTest : public ::testing::Test {
 protected:
  // The report arrives inside OpenApplication, on the handler's own thread. It takes the
  // completion's lock, so OpenHandler must not hold that lock during the call: std::mutex is not
  // recursive. The captures are copies because the callback runs after this function has returned.
  void ReportAtOnce(bool with_application, std::optional<int> error) {
    workspace_.open = [=](const std::string&,
                          const platform::OpenConfiguration&,
                          platform::OpenCompletionHandler completion) {
      completion(with_application ? AnApplication() : nullptr, error);
    };
  }

  FakeWorkspace workspace_;
};

TEST_F(OpenHandlerTest, AsksForTheBundleWithTheOpenSettings) {
  std::string opened_path;
  // Starts with the opposite of each expected setting, so the checks below fail if the callback
  // never stores a configuration.
  platform::OpenConfiguration seen{.activates = false,
                                   .creates_new_application_instance = true,
                                   .environment = {{"X", "1"}}};
  workspace_.open = [&](const std::string& path,
                        const platform::OpenConfiguration& c,
                        platform::OpenCompletionHandler completion) {
    opened_path = path;
    seen = c;
    completion(AnApplication(), std::nullopt);
  };
  const Reply reply = OpenHandler(Request(), workspace_);
  EXPECT_EQ(opened_path, kBundle);
  EXPECT_TRUE(seen.activates);
  EXPECT_FALSE(seen.creates_new_application_instance);
  EXPECT_TRUE(seen.environment.empty());
  EXPECT_EQ(WriteJson(reply.envelope),
            R"({"format":1,"ok":true,"opened":true})");
  EXPECT_EQ(reply.exit_status, 0);
  EXPECT_TRUE(workspace_.calls.empty())
      << "a report before the first test: no pause";
}

TEST_F(OpenHandlerTest, OnlyAnApplicationWithoutAnErrorCountsAsOpened) {
  const struct {
    const char* description;
    bool with_application;
    std::optional<int> error;
    bool opened;
  } cases[] = {
      {"application", true, std::nullopt, true},
      {"error", false, 2, false},
      {"application and error", true, 2, false},
      {"neither", false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    ReportAtOnce(c.with_application, c.error);
    const Reply reply = OpenHandler(Request(), workspace_, kShortTiming);
    EXPECT_EQ(reply.envelope["opened"], c.opened) << c.description;
    // "ok" stays true when the application did not open; that outcome is told by "opened" and exit
    // status 4.
    EXPECT_EQ(reply.envelope["ok"], true) << c.description;
    EXPECT_EQ(reply.exit_status, c.opened ? 0 : 4) << c.description;
    EXPECT_TRUE(workspace_.calls.empty()) << c.description;
  }
}

TEST_F(OpenHandlerTest, NoReportIsNotOpenedAfterTheTimeLimit) {
  const auto start = std::chrono::steady_clock::now();
  const Reply reply = OpenHandler(Request(), workspace_, kShortTiming);
  // The clock starts before the call and the limit counts from the return of OpenApplication, so
  // the measured time covers the whole half second.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(500));
  EXPECT_EQ(WriteJson(reply.envelope),
            R"({"format":1,"ok":true,"opened":false})");
  EXPECT_EQ(reply.exit_status, 4);
  EXPECT_FALSE(workspace_.calls.empty());
}

TEST_F(OpenHandlerTest, AReportFromAnotherThreadEndsTheWait) {
  // Declared outside the callback so that the test can join it; destroying a thread that is still
  // joinable would end the program.
  std::thread reporter;
  workspace_.open = [&](const std::string&, const platform::OpenConfiguration&,
                        platform::OpenCompletionHandler completion) {
    reporter = std::thread([completion = std::move(completion)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      completion(AnApplication(), std::nullopt);
    });
  };
  // The report comes after about 0.1 seconds and the limit is 20, so finishing in under 15 shows
  // that the report ended the wait, with ample room for a slow machine.
  const OpenTiming timing{.time_limit_seconds = 20, .pause_seconds = 0.05};
  const auto start = std::chrono::steady_clock::now();
  const Reply reply = OpenHandler(Request(), workspace_, timing);
  reporter.join();
  EXPECT_EQ(reply.exit_status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST_F(OpenHandlerTest, AReportDuringTheLastPauseStillCounts) {
  platform::OpenCompletionHandler pending;
  workspace_.open = [&](const std::string&, const platform::OpenConfiguration&,
                        platform::OpenCompletionHandler completion) {
    pending = std::move(completion);
  };
  workspace_.run_until = [&](platform::Deadline) {
    // The exchange empties `pending`, so a second pause would not report again.
    if (pending) std::exchange(pending, nullptr)(AnApplication(), std::nullopt);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(600));  // past the limit
  };
  const Reply reply = OpenHandler(Request(), workspace_, kShortTiming);
  // One pause of 600 ms outlasts the 500 ms limit, so the loop ends on time, not on the done flag.
  // The answer is still true because OpenHandler reads the completion once more after the loop.
  EXPECT_EQ(workspace_.calls, std::vector<std::string>{"pause"});
  EXPECT_EQ(reply.envelope["opened"], true);
  EXPECT_EQ(reply.exit_status, 0);
}

TEST_F(OpenHandlerTest, AReportAfterTheAnswerChangesNothing) {
  platform::OpenCompletionHandler pending;
  workspace_.open = [&](const std::string&, const platform::OpenConfiguration&,
                        platform::OpenCompletionHandler completion) {
    // Keeping the handler also keeps its shared reference to the OpenCompletion, which OpenHandler
    // gives up when it returns.
    pending = std::move(completion);
  };
  const Reply reply = OpenHandler(Request(), workspace_, kShortTiming);
  EXPECT_EQ(reply.exit_status, 4);
  // The shared state outlives the handler; under AddressSanitizer a use after
  // free here would fail the test.
  pending(AnApplication(), std::nullopt);
  // The envelope was built before the late report, which writes to the OpenCompletion alone.
  EXPECT_EQ(reply.envelope["opened"], false);
}

}  // namespace
}  // namespace appwarden
