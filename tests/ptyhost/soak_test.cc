// ptyhost soak: many sessions, several at a time, with every kind of ending.
// Each must end with its expected status and leave no process of its session
// behind, and the test must hold no more descriptors afterwards than before.
// SOAK_SESSIONS sets the number of sessions (make soak runs 1,000).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "session_outcome.h"
#include "session_processes.h"

namespace {

using namespace std::chrono_literals;
using ptyhost_test::Ending;
using ptyhost_test::EndSession;
using ptyhost_test::ExitCode;
using ptyhost_test::kMarker;
using ptyhost_test::kStopLine;
using testing_support::ChildProcess;

constexpr int kDefaultSessions = 50;
constexpr int kSessionsAtATime = 8;

struct Plan {
  std::vector<std::string> program;
  bool wait_for_ready;  // "ready" on the terminal before the ending
  int status;           // of ptyhost
};

// The first three endings come right after the marker line, while the child
// may still be starting.
Plan PlanFor(Ending ending) {
  switch (ending) {
    case Ending::kStopLine:
    case Ending::kEndOfInput:
    case Ending::kSigterm:
    case Ending::kSigint:
    case Ending::kSighup:
      return {{"/bin/sleep", "100"}, false, 143};
    case Ending::kChildExits:
      return {{"/bin/sh", "-c", "echo ready; exit 7"}, true, 7};
    case Ending::kChildIgnoresSigterm:
      return {{"/bin/sh", "-c", "trap '' TERM HUP; echo ready; exec sleep 100"},
              true,
              137};
    case Ending::kOutputClosed:
      return {{"/bin/sh", "-c", "echo ready; exec yes"}, true, 143};
    case Ending::kBackgroundProcessLeft:
      // The writer in the background survives the hang-up that the child's
      // exit sends; the session goes on until the stop line.
      return {{"/bin/sh", "-c",
               "trap '' HUP; (while :; do sleep 0.1; echo bg; done) &"
               " echo ready; exit 3"},
              true,
              3};
  }
  return {};
}

// Every 50th session ignores SIGTERM, since each of those costs the whole
// grace period; the others go round the remaining endings.
Ending EndingOf(int index) {
  if (index % 50 == 49) return Ending::kChildIgnoresSigterm;
  static constexpr Ending kMix[] = {
      Ending::kStopLine,     Ending::kEndOfInput,
      Ending::kSigterm,      Ending::kChildExits,
      Ending::kOutputClosed, Ending::kBackgroundProcessLeft,
  };
  return kMix[index % std::size(kMix)];
}

bool ChildHasExited(pid_t child) {
  const std::vector<pid_t> live =
      testing_support::LiveProcessesOfSession(child);
  return std::find(live.begin(), live.end(), child) == live.end();
}

// Runs one session to its end; returns the child's pid (-1 when there was no
// marker line).
pid_t RunSession(int index) {
  const Ending ending = EndingOf(index);
  const Plan plan = PlanFor(ending);
  std::vector<std::string> argv = plan.program;
  argv.insert(argv.begin(), PTYHOST_PATH);
  ChildProcess ptyhost(argv);
  const bool marked = ptyhost.CollectUntil(
      [&] { return ptyhost.error().find('\n') != std::string::npos; });
  const pid_t child = ptyhost_test::MarkedPid(ptyhost.error());
  if (!marked || child <= 0) {
    ADD_FAILURE() << "session " << index << ": no marker line";
    return -1;
  }
  if (plan.wait_for_ready && !ptyhost.OutputContains("ready")) {
    ADD_FAILURE() << "session " << index << ": the child never got ready";
  }
  switch (ending) {
    case Ending::kChildIgnoresSigterm:
      ptyhost.Write(kStopLine);
      break;
    case Ending::kBackgroundProcessLeft:
      // Only once the child has gone and the writer is still there.
      EXPECT_TRUE(ptyhost.CollectUntil([&] { return ChildHasExited(child); }))
          << "session " << index;
      EXPECT_TRUE(ptyhost.OutputContains("bg")) << "session " << index;
      ptyhost.Write(kStopLine);
      break;
    default:
      EndSession(ptyhost, ending);
      break;
  }
  const std::optional<int> status = ptyhost.Wait(20s);
  if (!status) {
    ADD_FAILURE() << "session " << index << ": ptyhost still runs";
    return child;
  }
  EXPECT_EQ(ExitCode(*status), plan.status) << "session " << index;
  EXPECT_EQ(ptyhost.error(), kMarker + std::to_string(child) + "\n");
  const std::vector<pid_t> left =
      testing_support::ProcessesLeftInSession(child);
  EXPECT_TRUE(left.empty())
      << "session " << index << ": " << left.size() << " process(es) left";
  return child;
}

int SessionCount() {
  const char* text = getenv("SOAK_SESSIONS");
  return text != nullptr && atoi(text) > 0 ? atoi(text) : kDefaultSessions;
}

TEST(PtyhostSoak, EverySessionEndsCleanly) {
  const int sessions = SessionCount();
  const int descriptors_before = testing_support::OpenDescriptorCount();
  const auto start = std::chrono::steady_clock::now();

  std::atomic<int> next{0};
  std::mutex children_mutex;
  std::set<pid_t> children;
  std::vector<std::thread> workers;
  for (int worker = 0; worker < kSessionsAtATime; ++worker) {
    workers.emplace_back([&] {
      for (int index = next++; index < sessions; index = next++) {
        const pid_t child = RunSession(index);
        const std::lock_guard lock(children_mutex);
        children.insert(child);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();

  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  std::cout << sessions << " sessions in " << elapsed.count() << " ms\n";
  EXPECT_EQ(children.size(), static_cast<size_t>(sessions));
  // One last look at every process: none is in a session of the soak.
  for (const auto& [pid, session] : testing_support::LiveProcessSessions()) {
    EXPECT_EQ(children.count(session), 0u)
        << "process " << pid << " is left of session " << session;
  }
  EXPECT_EQ(testing_support::OpenDescriptorCount(), descriptors_before);
}

}  // namespace
