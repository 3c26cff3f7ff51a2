// ptyhost under faults of its surroundings: sessions that end as soon as they
// start, standard streams that are closed, at their end or a terminal, and no
// pseudo-terminal to be had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "run_process.h"
#include "session_processes.h"

namespace {

using namespace std::chrono_literals;
using testing_support::RunOptions;
using testing_support::RunProcess;
using testing_support::RunResult;

constexpr char kMarker[] = "ZORIVA_PTY_PID ";

// The child's pid from the marker line, or -1 when there is none.
pid_t MarkedPid(const std::string& error) {
  if (!error.starts_with(kMarker) || !error.ends_with("\n")) return -1;
  return static_cast<pid_t>(atoi(error.c_str() + strlen(kMarker)));
}

// Runs ptyhost with `program` and expects the child's session to be empty
// afterwards.
RunResult RunPtyhost(std::vector<std::string> program, RunOptions options) {
  program.insert(program.begin(), PTYHOST_PATH);
  options.time_limit = 20s;
  const RunResult result = RunProcess(program, options);
  EXPECT_FALSE(result.timed_out);
  if (const pid_t child = MarkedPid(result.standard_error); child > 0) {
    EXPECT_TRUE(testing_support::ProcessesLeftInSession(child).empty());
  }
  return result;
}

TEST(PtyhostStartUp, SessionEndingAtOnceStillEndsTheChild) {
  // The end of input is seen while the child may still be setting up its
  // terminal: it must still be the child's group that is ended, with SIGTERM.
  for (int run = 0; run < 10; ++run) {
    const RunResult result = RunPtyhost({"/bin/sleep", "30"}, {});
    EXPECT_EQ(result.exit_status, 143) << "run " << run;
    EXPECT_GT(MarkedPid(result.standard_error), 0) << result.standard_error;
  }
}

}  // namespace
