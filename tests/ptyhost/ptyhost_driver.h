// What the end-to-end tests of ptyhost share: the control lines, a running
// session driven step by step, and a whole run with its result. Every session
// is checked to leave no process of the child's terminal session behind.
#ifndef TESTS_PTYHOST_PTYHOST_DRIVER_H_
#define TESTS_PTYHOST_PTYHOST_DRIVER_H_

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base64_encode.h"
#include "child_process.h"
#include "run_process.h"
#include "session_outcome.h"
#include "session_processes.h"

namespace ptyhost_test {

using namespace std::chrono_literals;
using testing_support::Base64;
using testing_support::ChildProcess;
using testing_support::RunOptions;
using testing_support::RunProcess;
using testing_support::RunResult;

// The command line that runs the ptyhost under test with `arguments`: the
// build's own, unless PTYHOST_UNDER_TEST names another build of it; with
// PTYHOST_PRELOAD, that library is preloaded into ptyhost alone. (The same
// suite runs against ptyhost built with its macOS pieces, with and without the
// model of macOS's poll.)
inline std::vector<std::string> WithPtyhost(
    std::vector<std::string> arguments) {
  const char* other = std::getenv("PTYHOST_UNDER_TEST");
  const char* preload = std::getenv("PTYHOST_PRELOAD");
  arguments.insert(arguments.begin(),
                   other != nullptr && *other != '\0' ? other : PTYHOST_PATH);
  if (preload != nullptr && *preload != '\0') {
    // In the asan build the sanitizers' runtime comes after the preloaded
    // library, which it accepts when told.
    const char* asan_options = std::getenv("ASAN_OPTIONS");
    arguments.insert(arguments.begin(),
                     {"/usr/bin/env", std::string("LD_PRELOAD=") + preload,
                      std::string("ASAN_OPTIONS=") +
                          (asan_options != nullptr ? asan_options : "") +
                          ":verify_asan_link_order=0"});
  }
  return arguments;
}

inline std::vector<std::string> Sh(const std::string& script) {
  return {"/bin/sh", "-c", script};
}

inline std::string DataLine(std::string_view bytes) {
  return R"({"type":"data","data":")" + Base64(bytes) + "\"}\n";
}
inline std::string ResizeLine(const std::string& cols,
                              const std::string& rows) {
  return R"({"type":"resize","cols":)" + cols + R"(,"rows":)" + rows + "}\n";
}

inline std::string RandomBytes(size_t count) {
  std::mt19937 generator(42);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

inline std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// A running ptyhost with its child, the child's pid read from the marker line.
class Session {
 public:
  explicit Session(std::vector<std::string> program)
      : process_(WithPtyhost(std::move(program))) {
    EXPECT_TRUE(process_.CollectUntil([&] {
      return process_.error().find('\n') != std::string::npos;
    })) << "no marker line";
    const std::string& error = process_.error();
    if (error.starts_with(kMarker))
      child_pid_ = atoi(error.c_str() + strlen(kMarker));
    EXPECT_GT(child_pid_, 0) << error;
  }

  ~Session() {
    process_.Signal(SIGKILL);
    process_.Wait();
    if (child_pid_ > 0) {
      for (pid_t pid : testing_support::LiveProcessesOfSession(child_pid_)) {
        kill(pid, SIGKILL);
      }
    }
  }

  ChildProcess& process() { return process_; }
  pid_t child_pid() const { return child_pid_; }
  std::string output() const { return process_.output(); }
  void Send(std::string_view bytes) { EXPECT_TRUE(process_.Write(bytes)); }
  bool Shows(std::string_view text) { return process_.OutputContains(text); }

  // Waits for ptyhost to end and returns its exit code. Expects the child's
  // terminal session to be empty soon after, and the marker to have been the
  // only error output.
  int Finish(std::chrono::milliseconds limit = 20s) {
    const std::optional<int> status = process_.Wait(limit);
    if (!status) {
      ADD_FAILURE() << "ptyhost still runs";
      return -1000;
    }
    ExpectSessionGone();
    EXPECT_EQ(process_.error(), kMarker + std::to_string(child_pid_) + "\n");
    return ExitCode(*status);
  }

 private:
  void ExpectSessionGone() {
    const std::vector<pid_t> left =
        testing_support::ProcessesLeftInSession(child_pid_);
    EXPECT_TRUE(left.empty())
        << left.size() << " process(es) of the child's session remain";
  }

  ChildProcess process_;
  pid_t child_pid_ = -1;
};

// Runs ptyhost with `program` and expects the child's session to be empty
// afterwards.
inline RunResult RunPtyhost(std::vector<std::string> program,
                            RunOptions options) {
  options.time_limit = 20s;
  const RunResult result = RunProcess(WithPtyhost(std::move(program)), options);
  EXPECT_FALSE(result.timed_out);
  if (const pid_t child = MarkedPid(result.standard_error); child > 0) {
    EXPECT_TRUE(testing_support::ProcessesLeftInSession(child).empty());
  }
  return result;
}

// For before_exec: makes standard input a pipe that never ends, since its
// writing end stays open in ptyhost itself.
inline bool InputThatNeverEnds() {
  int fds[2];
  if (pipe(fds) != 0 || dup2(fds[0], STDIN_FILENO) < 0) return false;
  close(fds[0]);
  return true;
}

}  // namespace ptyhost_test

#endif  // TESTS_PTYHOST_PTYHOST_DRIVER_H_
