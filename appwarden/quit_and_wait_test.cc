/*
 * Runs QuitHandler and WaitHandler against a fake workspace and checks the reply JSON, the exit
 * status and what was asked of the processes. Each test puts fake processes into the fixture's
 * workspace_, builds a request that lists some of them, sends it through the real JSON reader and
 * calls one handler. The workspace keeps a log of look-ups and pauses, from which the wait tests
 * prove the order of steps, and its run_until hook lets a test change a process in the middle of a
 * pause.
 */
#include "quit_and_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testing/fake_workspace.h"
#include "testing/wait_limits.h"

namespace appwarden {
namespace {

using appwarden_test::FakeProcess;
using appwarden_test::FakeWorkspace;

// Given to the fake processes and to the request alike, so that both sides name the same bundle.
constexpr char kBundle[] = "/nonexistent/Codex.app";

class QuitAndWaitTest : public ::testing::Test {
 protected:
  // The returned pointer shares the process with the workspace, so a test can mark it terminated
  // or make it refuse, and count its quit requests afterwards.
  std::shared_ptr<FakeProcess> Run(pid_t pid) {
    return workspace_.AddProcess({.pid = pid,
                                  .bundle_identifier = "com.openai.codex",
                                  .bundle_path = kBundle,
                                  .launch_date = 1000.0 + pid});
  }

  // Matches the process that Run(pid) adds: the launch date is in seconds and launchedAt in
  // milliseconds, so pid 10 has 1010.0 there and 1010000 here. Change the two formulas together.
  static nlohmann::json Record(pid_t pid) {
    return {{"pid", pid}, {"launchedAt", (1000 + pid) * 1000}};
  }

  // Leaves out timeoutMs, which then reads as 0; WaitHandler would refuse that, so a wait test has
  // to add a limit.
  static nlohmann::json RequestJson(nlohmann::json processes) {
    return {{"target", "codex-app"},
            {"bundlePath", kBundle},
            {"bundleIdentifier", "com.openai.codex"},
            {"processes", std::move(processes)}};
  }

  // The request as the gate hands it on: read once from its text.
  static RequestDocument Read(const nlohmann::json& request) {
    // Throws when the reader rejects the text, so a badly built request fails its test instead of
    // passing as an empty one.
    return ParseRequestDocument(request.dump()).value();
  }

  // A null limit means that the member is left out, not that a JSON null is written.
  static RequestDocument Request(nlohmann::json processes,
                                 nlohmann::json timeout_ms = nullptr) {
    nlohmann::json request = RequestJson(std::move(processes));
    if (!timeout_ms.is_null()) request["timeoutMs"] = std::move(timeout_ms);
    return Read(request);
  }

  FakeWorkspace workspace_;
};

// Pid 10 refuses and stands first, so the requests counted for 11 show that the loop goes on after
// a refusal. Nothing runs as 13, and the record for 12 carries another launch time, so neither is
// asked nor affects the answer: false AND true AND true gives false.
TEST_F(QuitAndWaitTest, QuitAsksEveryMatchedProcessAndAndsTheAnswers) {
  auto refuses = Run(10);
  refuses->terminate_result = false;
  auto accepts = Run(11);
  auto stranger = Run(12);
  const Reply reply =
      QuitHandler(Request({Record(10), Record(11), Record(11), Record(13),
                           nlohmann::json{{"pid", 12}, {"launchedAt", 1}}}),
                  workspace_);
  EXPECT_EQ(WriteJson(reply.envelope),
            R"({"format":1,"ok":true,"requested":false})");
  EXPECT_EQ(reply.exit_status, 0);
  EXPECT_EQ(refuses->terminate_requests, 1);
  EXPECT_EQ(accepts->terminate_requests, 2) << "listed twice, asked twice";
  EXPECT_EQ(stranger->terminate_requests, 0);
}

// With no process matched, the AND keeps its starting value of true. The four inputs get there by
// different routes: an absent member, an empty array, a record whose process has terminated, and a
// value that is not an array.
TEST_F(QuitAndWaitTest, QuitWithNothingToAskIsRequested) {
  auto process = Run(10);
  process->terminated = true;
  for (const nlohmann::json& processes :
       {nlohmann::json(nullptr), nlohmann::json::array(),
        nlohmann::json::array({Record(10)}), nlohmann::json("x")}) {
    nlohmann::json request = RequestJson(processes);
    if (processes.is_null()) request.erase("processes");
    const Reply reply = QuitHandler(Read(request), workspace_);
    EXPECT_EQ(WriteJson(reply.envelope),
              R"({"format":1,"ok":true,"requested":true})")
        << processes;
    EXPECT_EQ(reply.exit_status, 0);
  }
  EXPECT_EQ(process->terminate_requests, 0);
}

// The list is empty, so an accepted limit is answered by the first test of the loop; even a limit
// of 120 seconds costs no time here.
TEST_F(QuitAndWaitTest, WaitAcceptsOneTo120Seconds) {
  for (const appwarden_test::WaitLimitCase& limit :
       appwarden_test::WaitLimitCases()) {
    workspace_.calls.clear();
    const Reply reply =
        WaitHandler(Read(appwarden_test::WithWaitLimit(
                        RequestJson(nlohmann::json::array()), limit)),
                    workspace_);
    const std::string name = appwarden_test::DescribeWaitLimit(limit);
    if (limit.accepted) {
      EXPECT_EQ(WriteJson(reply.envelope),
                R"({"format":1,"ok":true,"closed":true})")
          << name;
      EXPECT_EQ(reply.exit_status, 0) << name;
    } else {
      EXPECT_EQ(WriteJson(reply.envelope), R"({"format":1,"ok":false})")
          << name;
      EXPECT_EQ(reply.exit_status, 2) << name;
    }
    EXPECT_TRUE(workspace_.calls.empty())
        << "an empty list is answered without a pause";
  }
}

// 999 ms is 0.999 s, just under the limit of 1. The listed process is live, so any look at it
// would have left an entry in calls.
TEST_F(QuitAndWaitTest, WaitTestsTheLimitBeforeLookingAtAnyProcess) {
  Run(10);
  const Reply reply = WaitHandler(Request({Record(10)}, 999), workspace_);
  EXPECT_EQ(reply.exit_status, 2);
  EXPECT_TRUE(workspace_.calls.empty());
}

TEST_F(QuitAndWaitTest, WaitClosesAtTheFirstTestThatFindsNoListedProcess) {
  auto first = Run(10);
  auto second = Run(11);
  int pauses = 0;
  // The hook refers to locals of this test while workspace_ outlives them, so it must not run once
  // the test body has returned.
  workspace_.run_until = [&](platform::Deadline) {
    ++pauses;
    if (pauses == 1) first->terminated = true;
    if (pauses == 2) second->terminated = true;
  };
  const Reply reply =
      WaitHandler(Request({Record(10), Record(11)}, 5000), workspace_);
  EXPECT_EQ(WriteJson(reply.envelope),
            R"({"format":1,"ok":true,"closed":true})");
  // Each test stops at the first live process; the last test finds none.
  EXPECT_EQ(
      workspace_.calls,
      (std::vector<std::string>{"lookup 10", "pause", "lookup 10", "lookup 11",
                                "pause", "lookup 10", "lookup 11"}));
  EXPECT_EQ(first->terminate_requests + second->terminate_requests, 0)
      << "only watches";
}

// Uses the shortest accepted limit to keep the real wait near one second. The upper bound is loose
// so that a slow machine does not fail the test.
TEST_F(QuitAndWaitTest, WaitTimesOutWhenTheProcessOutlivesTheLimit) {
  Run(10);
  const auto start = std::chrono::steady_clock::now();
  const Reply reply = WaitHandler(Request({Record(10)}, 1000), workspace_);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(WriteJson(reply.envelope),
            R"({"format":1,"ok":true,"closed":false})");
  EXPECT_EQ(reply.exit_status, 0);
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
  EXPECT_LT(elapsed, std::chrono::seconds(30));
  // The deadline test follows a pause: the last call is a pause, not a look-up.
  ASSERT_FALSE(workspace_.calls.empty());
  EXPECT_EQ(workspace_.calls.back(), "pause");
}

// The single pause lasts 1100 ms against a limit of 1000, so the deadline check ends the loop
// before a second look-up. The answer is therefore false although the process has gone; looking
// once more after the deadline would turn it into true.
TEST_F(QuitAndWaitTest, AProcessThatGoesDuringTheLastPauseStillTimesOut) {
  auto process = Run(10);
  workspace_.run_until = [&](platform::Deadline) {
    process->terminated = true;
    std::this_thread::sleep_for(
        std::chrono::milliseconds(1100));  // past the limit
  };
  const Reply reply = WaitHandler(Request({Record(10)}, 1000), workspace_);
  EXPECT_EQ(WriteJson(reply.envelope),
            R"({"format":1,"ok":true,"closed":false})");
  EXPECT_EQ(workspace_.calls, (std::vector<std::string>{"lookup 10", "pause"}));
}

}  // namespace
}  // namespace appwarden
