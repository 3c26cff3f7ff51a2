// appwarden soak: many runs at once against one bundle with one application
// running from it. Each run must write exactly one valid line, the same
// inspection as every other, and end with status 0.
// SOAK_RUNS sets the number of runs (make soak runs 200).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "appwarden_runner.h"
#include "temp_dir.h"

namespace appwarden_test {
namespace {

constexpr int kDefaultRuns = 20;
constexpr int kMostRunsAtATime = 50;
// The shortest time limit "wait" accepts.
constexpr int kWaitLimitMs = 1000;

int RunCount() {
  const char* text = getenv("SOAK_RUNS");
  return text != nullptr && atoi(text) > 0 ? atoi(text) : kDefaultRuns;
}

TEST(AppwardenSoak, RunsSideBySideEachWriteOneLine) {
  testing_support::TempDir home;
  const fs::path bundle = CodexBundle(home / "Applications" / "Codex.app");
  ApplicationProcess application =
      ApplicationProcess::Start(MainExecutable(bundle));
  const nlohmann::json record = Inspect("codex-app", home.path());
  ASSERT_EQ(record["processes"].size(), 1u) << record.dump();
  nlohmann::json wait_request = record;
  wait_request["timeoutMs"] = kWaitLimitMs;

  // Every other run is a "wait" that lasts its whole limit, since the
  // application keeps running; the others inspect.
  const int runs = RunCount();
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (int worker = 0; worker < std::min(runs, kMostRunsAtATime); ++worker) {
    workers.emplace_back([&] {
      for (int index = next++; index < runs; index = next++) {
        const bool inspect = index % 2 == 0;
        const testing_support::RunResult run = RunAppwarden(
            inspect ? std::vector<std::string>{"inspect", "codex-app"}
                    : std::vector<std::string>{"wait", "codex-app",
                                               wait_request.dump()},
            home.path());
        EXPECT_EQ(run.exit_status, 0) << "run " << index;
        const nlohmann::json envelope = Envelope(run);
        const nlohmann::json expected =
            inspect ? nlohmann::json{{"format", 1},
                                     {"ok", true},
                                     {"application", record}}
                    : nlohmann::json{
                          {"format", 1}, {"ok", true}, {"closed", false}};
        EXPECT_EQ(envelope, expected) << "run " << index;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  std::cout << runs << " runs in " << elapsed.count() << " ms\n";
  EXPECT_TRUE(application.Running());
}

}  // namespace
}  // namespace appwarden_test
