// Runs a program as a child process with given arguments, working directory,
// environment and standard input, and collects its output and exit status. The
// child is always reaped; one that outlives its time limit is killed.
#ifndef TESTS_SUPPORT_RUN_PROCESS_H_
#define TESTS_SUPPORT_RUN_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct RunOptions {
  std::string working_directory;  // Empty: the test's own.
  // Written to the child, then its input is closed.
  std::string standard_input;
  std::vector<std::string> environment_overrides;  // "NAME=value" entries.
  std::chrono::milliseconds time_limit{60000};
  // Runs in the child after fork, before the chdir and the exec (for example to
  // enter a namespace). Must only make async-signal-safe calls; a false result
  // ends the child with 126.
  std::function<bool()> before_exec;
};

struct RunResult {
  int exit_status = -1;  // -1 when the child did not exit normally.
  int term_signal = 0;   // The signal that ended the child, or 0.
  bool timed_out = false;
  std::string standard_output;
  std::string standard_error;
};

// argv[0] is the program's absolute path.
RunResult RunProcess(const std::vector<std::string>& argv,
                     const RunOptions& options = {});

}  // namespace testing_support

#endif  // TESTS_SUPPORT_RUN_PROCESS_H_
