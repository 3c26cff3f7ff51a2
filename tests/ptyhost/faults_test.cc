// ptyhost under faults of its surroundings: sessions that end as soon as they
// start, standard streams that are closed, at their end or a terminal, a
// standard output that nobody reads, and too few descriptors for a
// pseudo-terminal.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cloexec_pipe.h"
#include "facility_skip.h"
#include "open_pseudo_terminal.h"
#include "output_fixtures.h"
#include "ptyhost_driver.h"
#include "temp_dir.h"

namespace ptyhost_test {
namespace {

TEST(PtyhostStartUp, SessionEndingAtOnceStillEndsTheChild) {
  // The end of input is seen while the child may still be setting up its
  // terminal: it must still be the child's group that is ended, with SIGTERM.
  for (int run = 0; run < 10; ++run) {
    const RunResult result = RunPtyhost({"/bin/sleep", "30"}, {});
    EXPECT_EQ(result.exit_status, 143) << "run " << run;
    EXPECT_GT(MarkedPid(result.standard_error), 0) << result.standard_error;
  }
}

TEST(PtyhostStartUp, StopSignalWhileTheChildIsCreated) {
  // SIGTERM reaches ptyhost at a different moment of its start in each run,
  // from before its handlers exist to after the marker line. Whenever a child
  // was created, it is the child's whole session that is ended, with SIGTERM;
  // before that, ptyhost simply ends by the signal.
  for (int run = 0; run < 80; ++run) {
    testing_support::ChildProcess ptyhost(WithPtyhost({"/bin/sleep", "30"}));
    const auto moment =
        std::chrono::steady_clock::now() + std::chrono::microseconds(25 * run);
    while (std::chrono::steady_clock::now() < moment) {
    }
    ptyhost.Signal(SIGTERM);
    const std::optional<int> status = ptyhost.Wait();
    ASSERT_TRUE(status.has_value()) << "run " << run;
    const pid_t child = MarkedPid(ptyhost.error());
    if (child > 0) {
      EXPECT_EQ(ExitCode(*status), 143) << "run " << run;
      EXPECT_TRUE(testing_support::ProcessesLeftInSession(child).empty())
          << "run " << run;
    } else {
      EXPECT_EQ(ptyhost.error(), "") << "run " << run;
      EXPECT_EQ(ExitCode(*status), -SIGTERM) << "run " << run;
    }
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

// For before_exec: makes `terminal` the controlling terminal of a session of
// the child's own, and standard input that terminal as /dev/tty names it.
bool StandardInputIsDevTty(int terminal) {
  if (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) return false;
  const int tty = open("/dev/tty", O_RDWR);
  if (tty < 0 || dup2(tty, STDIN_FILENO) != STDIN_FILENO) return false;
  return close(tty) == 0;
}

// Waits up to 20 s for `path` to exist; whether it does.
bool AppearsSoon(const std::filesystem::path& path) {
  for (int step = 0; step < 2000 && !std::filesystem::exists(path); ++step) {
    std::this_thread::sleep_for(10ms);
  }
  return std::filesystem::exists(path);
}

TEST(PtyhostStandardInput, Terminal) {
  // The host types control lines into a terminal of its own, whose line
  // discipline hands them to ptyhost line by line: the typed line reaches the
  // child, which answers and exits. Closing the terminal's master instead
  // hangs ptyhost's input up, which ends the session. The terminal comes as
  // itself, or as /dev/tty when it is ptyhost's controlling terminal (macOS's
  // poll cannot watch /dev/tty).
  for (bool through_dev_tty : {false, true}) {
    for (bool hang_up : {false, true}) {
      const std::string name = std::string(through_dev_tty ? "/dev/tty" : "") +
                               (hang_up ? " hung up" : " typed into");
      testing_support::TempDir dir;
      const std::filesystem::path started = dir / "started";
      int master = -1, terminal = -1;
      ASSERT_TRUE(testing_support::OpenPseudoTerminal(&master, &terminal));
      RunOptions options;
      options.before_exec = [terminal, through_dev_tty] {
        return through_dev_tty ? StandardInputIsDevTty(terminal)
                               : dup2(terminal, STDIN_FILENO) == STDIN_FILENO;
      };
      RunResult result;
      std::thread host([&] {
        result = RunPtyhost({"/bin/sh", "-c",
                             "echo > '" + started.string() +
                                 "'; read line; echo \"got:$line\""},
                            options);
      });
      // Not before ptyhost has started its child, and so handles SIGHUP,
      // which a hang-up sends to a terminal's controlling process.
      EXPECT_TRUE(AppearsSoon(started)) << name;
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
      EXPECT_EQ(result.exit_status, hang_up ? 143 : 0) << name;
      EXPECT_GT(MarkedPid(result.standard_error), 0) << name;
      // The child's terminal echoes the typed line before the answer.
      EXPECT_EQ(result.standard_output, hang_up ? "" : "hi\r\ngot:hi\r\n")
          << name;
    }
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

TEST(PtyhostStandardOutput, NobodyReadsIt) {
  // Standard output is a terminal whose reader takes nothing, reached each way
  // that a host may hand it over. ptyhost can open none of them again by name
  // but the first: a master's name makes a new terminal, and /dev/tty names
  // ptyhost's own controlling terminal, of which it has none here.
  const struct {
    const char* name;
    // Standard output for the test's terminal, opened by the test.
    std::function<int(int master, int terminal)> output;
  } cases[] = {
      {"a terminal",
       [](int, int terminal) { return fcntl(terminal, F_DUPFD_CLOEXEC, 0); }},
      {"a terminal's master side",
       [](int master, int) { return fcntl(master, F_DUPFD_CLOEXEC, 0); }},
      {"/dev/tty, without a controlling terminal",
       [](int, int terminal) { return OpenedThroughDevTty(terminal); }},
  };
  for (const auto& c : cases) {
    int master = -1, terminal = -1;
    ASSERT_TRUE(testing_support::OpenPseudoTerminal(&master, &terminal));
    const int output = c.output(master, terminal);
    ASSERT_GE(output, 0) << c.name;
    // In a session of its own, ptyhost has no controlling terminal.
    const RunResult result = RunWhileNobodyReadsTheOutput([output] {
      return dup2(output, STDOUT_FILENO) == STDOUT_FILENO && setsid() >= 0;
    });
    close(output);
    close(terminal);
    close(master);
    EXPECT_FALSE(result.timed_out) << c.name;
    EXPECT_EQ(result.exit_status, 143) << c.name;
    EXPECT_GT(MarkedPid(result.standard_error), 0) << c.name;
  }
}

TEST(PtyhostStandardOutput, AnotherUsersTerminalThatNobodyReads) {
  // ptyhost runs as another user than the terminal's owner, which it may
  // write through the inherited descriptor but not open.
  if (geteuid() != 0) SKIP_WITHOUT_FACILITY("root, to run ptyhost as nobody");
  int master = -1, terminal = -1;
  ASSERT_TRUE(testing_support::OpenPseudoTerminal(&master, &terminal));
  ASSERT_EQ(fchmod(terminal, 0600), 0);
  const RunResult result = RunWhileNobodyReadsTheOutput([terminal] {
    const gid_t nobody_group = 65534;
    const uid_t nobody = 65534;
    return dup2(terminal, STDOUT_FILENO) == STDOUT_FILENO &&
           setgroups(1, &nobody_group) == 0 && setgid(nobody_group) == 0 &&
           setuid(nobody) == 0;
  });
  close(terminal);
  close(master);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 143);
  EXPECT_GT(MarkedPid(result.standard_error), 0) << result.standard_error;
}

TEST(PtyhostNoTerminal, TooFewDescriptors) {
  // Creating the session takes the master, the terminal's other side and a
  // pipe that reports that the child is ready for its exec. The limit rises
  // from 5 (fewer would also stop the sanitizers' own checks in the asan build,
  // which need a pipe of their own) until ptyhost starts: every lower limit is
  // refused cleanly, and 5 is one of them.
  constexpr rlim_t kLowest = 5;
  constexpr rlim_t kEnough = 9;
  rlim_t limit = kLowest;
  for (; limit <= kEnough; ++limit) {
    RunOptions options;
    options.before_exec = [limit] {
      const rlimit descriptors = {limit, limit};
      return setrlimit(RLIMIT_NOFILE, &descriptors) == 0;
    };
    const RunResult result = RunPtyhost({"/bin/sleep", "30"}, options);
    if (MarkedPid(result.standard_error) > 0) {
      EXPECT_EQ(result.exit_status, 143) << limit;
      break;
    }
    EXPECT_EQ(result.exit_status, 71) << limit;
    EXPECT_EQ(result.standard_error, "") << limit;
    EXPECT_EQ(result.standard_output, "") << limit;
  }
  EXPECT_GT(limit, kLowest);
  EXPECT_LE(limit, kEnough);
}

}  // namespace
}  // namespace ptyhost_test
