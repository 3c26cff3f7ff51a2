// ptyhost end to end where only Linux can show the case: what /proc tells of a
// process, a private devpts instance, a terminal that outlives the exit of the
// session's leader, and /dev/tty bound to a terminal when it is opened. Each
// test says why it cannot run on a Mac.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "descriptors_from_helper.h"
#include "facility_skip.h"
#include "open_pseudo_terminal.h"
#include "output_fixtures.h"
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

TEST(PtyhostLinux, TerminalOfAnotherDevptsInstanceThatNobodyReads) {
  // Linux only: a devpts instance of its own, in a private mount namespace.
  // Standard output is a terminal of a devpts instance that ptyhost's mount
  // namespace does not show: its name leads to no terminal there, or to
  // another one of the same number, and nobody reads it.
  const std::vector<int> fds =
      testing_support::DescriptorsFromHelper([](std::vector<int>& opened) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("devpts", "/dev/pts", "devpts", 0,
                  "newinstance,ptmxmode=0666") != 0) {
          return false;
        }
        const int master = open("/dev/pts/ptmx", O_RDWR | O_NOCTTY);
        int unlock = 0;
        if (master < 0 || ioctl(master, TIOCSPTLCK, &unlock) != 0) return false;
        const int terminal = ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY);
        if (terminal < 0) return false;
        opened = {master, terminal};
        return true;
      });
  if (fds.size() != 2) SKIP_WITHOUT_FACILITY("a private devpts instance");
  const int terminal = fds[1];
  const RunResult result = RunWhileNobodyReadsTheOutput([terminal] {
    return dup2(terminal, STDOUT_FILENO) == STDOUT_FILENO && setsid() >= 0;
  });
  for (int fd : fds) close(fd);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 143);
  EXPECT_GT(MarkedPid(result.standard_error), 0) << result.standard_error;
}

// Reads what `master` yields until `done` is set and nothing more comes.
std::string ReadUntilDoneAndQuiet(int master, const std::atomic<bool>& done) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    pollfd readable = {master, POLLIN, 0};
    if (poll(&readable, 1, 100) > 0 && (readable.revents & POLLIN)) {
      const ssize_t count = read(master, buffer, sizeof buffer);
      if (count > 0) bytes.append(buffer, static_cast<size_t>(count));
      if (count > 0 || (count < 0 && errno == EINTR)) continue;
    }
    if (done) return bytes;
  }
}

TEST(PtyhostLinux, DevTtyOfAnotherTerminalGetsEveryByte) {
  // Linux only: Linux ties a description of /dev/tty to the terminal that
  // controlled its opener. macOS sends each write through it to the writer's
  // controlling terminal of the moment (cttywrite in XNU bsd/kern/tty_tty.c),
  // so there standard output would be ptyhost's own terminal.
  // Standard output is /dev/tty opened for terminal X; ptyhost's controlling
  // terminal is Y. Every byte must reach X, none Y.
  int x_master = -1, x_terminal = -1, y_master = -1, y_terminal = -1;
  ASSERT_TRUE(testing_support::OpenPseudoTerminal(&x_master, &x_terminal));
  ASSERT_TRUE(testing_support::OpenPseudoTerminal(&y_master, &y_terminal));
  const int output = OpenedThroughDevTty(x_terminal);
  ASSERT_GE(output, 0);
  RunOptions options;
  options.before_exec = [output, y_terminal] {
    return InputThatNeverEnds() &&
           dup2(output, STDOUT_FILENO) == STDOUT_FILENO && setsid() >= 0 &&
           ioctl(y_terminal, TIOCSCTTY, 0) == 0;
  };
  constexpr size_t kCount = 1000000;
  std::atomic<bool> done = false;
  std::string at_x;
  std::thread reader([&] { at_x = ReadUntilDoneAndQuiet(x_master, done); });
  const RunResult result = RunPtyhost(
      Sh("head -c " + std::to_string(kCount) + " /dev/zero | tr '\\0' x"),
      options);
  done = true;
  reader.join();
  fcntl(y_master, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  const ssize_t at_y = read(y_master, buffer, sizeof buffer);
  for (int fd : {output, x_master, x_terminal, y_master, y_terminal}) close(fd);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(at_x.size(), kCount);
  EXPECT_EQ(at_x.find_first_not_of('x'), std::string::npos);
  EXPECT_LE(at_y, 0) << "bytes reached ptyhost's own terminal";
}

}  // namespace
}  // namespace ptyhost_test
