// ptyhost under faults of its surroundings: sessions that end as soon as they
// start, standard streams that are closed, at their end or a terminal, and no
// pseudo-terminal to be had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "facility_skip.h"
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

// For before_exec: makes standard input a pipe that never ends, since its
// writing end stays open in ptyhost itself.
bool InputThatNeverEnds() {
  int fds[2];
  if (pipe(fds) != 0 || dup2(fds[0], STDIN_FILENO) < 0) return false;
  close(fds[0]);
  return true;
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

TEST(PtyhostStandardInput, EndedOrClosedEndsTheSession) {
  const struct {
    const char* name;
    std::function<bool()> before_exec;
  } cases[] = {
      {"a pipe without writer", nullptr},
      {"/dev/null",
       [] {
         const int fd = open("/dev/null", O_RDONLY);
         return fd >= 0 && dup2(fd, STDIN_FILENO) == STDIN_FILENO;
       }},
      {"a closed descriptor", [] { return close(STDIN_FILENO) == 0; }},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.before_exec = c.before_exec;
    const RunResult result = RunPtyhost({"/bin/sleep", "30"}, options);
    EXPECT_EQ(result.exit_status, 143) << c.name;
    EXPECT_GT(MarkedPid(result.standard_error), 0) << c.name;
    EXPECT_EQ(result.standard_output, "") << c.name;
  }
}

TEST(PtyhostStandardInput, Terminal) {
  // The host types control lines into a terminal of its own, whose line
  // discipline hands them to ptyhost line by line: the typed line reaches the
  // child, which answers and exits. Closing the terminal's master instead
  // hangs ptyhost's input up, which ends the session.
  for (bool hang_up : {false, true}) {
    int master = -1, terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
    RunOptions options;
    options.before_exec = [terminal] {
      return dup2(terminal, STDIN_FILENO) == STDIN_FILENO;
    };
    RunResult result;
    std::thread host([&] {
      result = RunPtyhost({"/bin/sh", "-c", "read line; echo \"got:$line\""},
                          options);
    });
    if (hang_up) {
      close(master);
    } else {
      // {"type":"data","data":"hi\n"}
      const std::string data = "{\"type\":\"data\",\"data\":\"aGkK\"}\n";
      EXPECT_EQ(write(master, data.data(), data.size()),
                static_cast<ssize_t>(data.size()));
    }
    host.join();
    close(terminal);
    if (!hang_up) close(master);
    EXPECT_EQ(result.exit_status, hang_up ? 143 : 0) << hang_up;
    EXPECT_GT(MarkedPid(result.standard_error), 0) << hang_up;
    // The child's terminal echoes the typed line before the answer.
    EXPECT_EQ(result.standard_output, hang_up ? "" : "hi\r\ngot:hi\r\n");
  }
}

TEST(PtyhostStandardStreams, ClosedAtStartIsNeverTheTerminal) {
  // A closed standard descriptor must not become the terminal's master:
  // standard output would be typed back into the terminal, which echoes it,
  // endlessly, and the marker line would be typed into the child.
  const struct {
    int closed_fd;
    const char* script;
    int status;
    const char* output;
  } cases[] = {
      {STDIN_FILENO, "exec sleep 30", 143, ""},
      // Writing the output fails, which ends the session.
      {STDOUT_FILENO, "sleep 0.2; echo hello; exec sleep 30", 143, ""},
      // The marker line is lost; the child's exit and hang-up end the session.
      {STDERR_FILENO, "sleep 0.5; echo end", 0, "end\r\n"},
  };
  for (const auto& c : cases) {
    RunOptions options;
    const int closed_fd = c.closed_fd;
    options.before_exec = [closed_fd] {
      if (closed_fd != STDIN_FILENO && !InputThatNeverEnds()) return false;
      return close(closed_fd) == 0;
    };
    const RunResult result = RunPtyhost({"/bin/sh", "-c", c.script}, options);
    EXPECT_EQ(result.exit_status, c.status) << c.closed_fd;
    EXPECT_EQ(result.standard_output, c.output) << c.closed_fd;
    if (c.closed_fd == STDERR_FILENO) {
      EXPECT_EQ(result.standard_error, "");
    } else {
      EXPECT_GT(MarkedPid(result.standard_error), 0) << c.closed_fd;
    }
  }
}

TEST(PtyhostInheritedSignals, LeaveNoTrace) {
  // A parent that ignores SIGCHLD (the system would reap the child and lose
  // its status), blocks SIGTERM (ptyhost would not hear it) and leaves other
  // signals ignored or blocked. The child reports its own signal state, then
  // asks ptyhost to end the session with SIGTERM and waits for it.
  RunOptions options;
  options.before_exec = [] {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGUSR2}) {
      sigaddset(&blocked, signal_number);
    }
    return signal(SIGCHLD, SIG_IGN) != SIG_ERR &&
           signal(SIGUSR1, SIG_IGN) != SIG_ERR &&
           signal(SIGQUIT, SIG_IGN) != SIG_ERR &&
           sigprocmask(SIG_BLOCK, &blocked, nullptr) == 0 &&
           InputThatNeverEnds();
  };
  // The child prints its blocked and ignored signal sets in hexadecimal. The
  // signals that the C library keeps for itself (from 32 up to SIGRTMIN) are
  // left out: no program can set them through the library, and each program's
  // library installs its own handlers for them.
  uint64_t reserved = 0;
  for (int signal_number = 32; signal_number < SIGRTMIN; ++signal_number) {
    reserved |= uint64_t{1} << (signal_number - 1);
  }
  const std::string masked_script =
      "for set in $(sed -n 's/^Sig\\(Blk\\|Ign\\):\t//p' /proc/$$/status); do"
      " printf '%x\\n' $(( 0x$set & ~" +
      std::to_string(reserved) + " )); done; exit 5";
  const struct {
    const char* script;
    int status;
    const char* output;
  } cases[] = {
      {masked_script.c_str(), 5, "0\r\n0\r\n"},
      // The shell may report the end of its "sleep" on the terminal.
      {"trap 'exit 6' TERM; kill -TERM $PPID; while :; do sleep 0.05; done", 6,
       nullptr},
  };
  for (const auto& c : cases) {
    const RunResult result = RunPtyhost({"/bin/sh", "-c", c.script}, options);
    EXPECT_EQ(result.exit_status, c.status) << c.script;
    if (c.output) {
      EXPECT_EQ(result.standard_output, c.output) << c.script;
    }
  }
}

TEST(PtyhostNoTerminal, TooFewDescriptors) {
  // With 5 descriptors the master does not fit beside the standard streams
  // and the pipe that waits for the child's exec; with 6 the terminal's other
  // side does not. (Fewer would also stop the sanitizers' own checks in the
  // asan build, which need a pipe of their own.)
  for (rlim_t limit = 5; limit <= 6; ++limit) {
    RunOptions options;
    options.before_exec = [limit] {
      const rlimit descriptors = {limit, limit};
      return setrlimit(RLIMIT_NOFILE, &descriptors) == 0;
    };
    const RunResult result = RunPtyhost({"/bin/sleep", "30"}, options);
    EXPECT_EQ(result.exit_status, 71) << limit;
    EXPECT_EQ(result.standard_error, "") << limit;
    EXPECT_EQ(result.standard_output, "") << limit;
  }
}

TEST(PtyhostNoTerminal, NoPseudoTerminalLeft) {
  // A private devpts instance that allows one pseudo-terminal, taken before
  // ptyhost starts. ("max=0" would not do: it means no limit.)
  RunOptions options;
  options.before_exec = [] {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("devpts", "/dev/pts", "devpts", 0,
                 "newinstance,ptmxmode=0666,max=1") == 0 &&
           mount("/dev/pts/ptmx", "/dev/ptmx", nullptr, MS_BIND, nullptr) ==
               0 &&
           open("/dev/ptmx", O_RDWR | O_NOCTTY) >= 0;
  };
  const RunResult result = RunPtyhost({"/bin/sleep", "30"}, options);
  if (result.exit_status == 126) {
    SKIP_WITHOUT_FACILITY("a private devpts instance");
  }
  EXPECT_EQ(result.exit_status, 71);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.standard_output, "");
}

}  // namespace
