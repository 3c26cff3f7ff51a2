// ptyhost end to end where only Linux can show the case: what /proc tells of a
// process, a private devpts instance, and a terminal that outlives the exit of
// the session's leader. Each test says why it cannot run on a Mac.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "facility_skip.h"
#include "ptyhost_driver.h"

namespace ptyhost_test {
namespace {

TEST(PtyhostLinux, PassesTheArgumentVectorExactly) {
  // /proc shows the argument vector exactly as the program received it.
  const std::vector<std::string> argv = {"/bin/../bin/sh",
                                         "-c",
                                         "tr '\\0' '\\n' < /proc/$$/cmdline",
                                         "x",
                                         "two words",
                                         "",
                                         "-n"};
  Session session(argv);
  EXPECT_EQ(session.Finish(), 0);
  std::string expected;
  for (const std::string& argument : argv) expected += argument + "\n";
  EXPECT_EQ(WithoutCarriageReturns(session.output()), expected);
}

TEST(PtyhostLinux, OutputAfterTheChildExitedIsRelayed) {
  // Linux only: when a session leader exits, macOS revokes its controlling
  // terminal for every process (proc_exit in XNU's bsd/kern/kern_exit.c), so
  // there the background writer's "late" never reaches the terminal.
  // The background writer outlives the child; the session ends on the
  // terminal's hang-up once it has gone too, with the status of the child
  // reaped earlier. SIGHUP, which the child's exit sends to its group, is
  // ignored before the fork.
  Session session(Sh("trap '' HUP; (sleep 0.5; echo late) & exit 5"));
  EXPECT_EQ(session.Finish(), 5);
  EXPECT_EQ(session.output(), "late\r\n");
}

TEST(PtyhostLinux, InheritedSignalsLeaveNoTrace) {
  // Linux only: the child reads its signal state from /proc/self/status.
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

TEST(PtyhostLinux, NoPseudoTerminalLeft) {
  // Linux only: a private mount namespace with a devpts instance of its own.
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
}  // namespace ptyhost_test
