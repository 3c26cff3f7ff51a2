// ptyhost's Linux pieces end to end: the child subreaper, which makes every
// orphan of the session ptyhost's to reap, and the pidfds that hold the
// session's members while they are signalled. Run against the Linux build
// alone: macOS has neither (see session_members_macos.cc and ptyhost(1)).
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "facility_skip.h"
#include "ptyhost_driver.h"

namespace ptyhost_test {
namespace {

// The children of `pid`, a single-threaded process, as the kernel lists them.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" +
                     std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; file >> child;) children.push_back(child);
  return children;
}

bool HasEnded(pid_t pid) { return !testing_support::IsLive(pid); }

size_t EndedChildrenOf(pid_t pid) {
  size_t ended = 0;
  for (pid_t child : ChildrenOf(pid)) ended += HasEnded(child) ? 1 : 0;
  return ended;
}

// A child that exits with 3 and leaves behind, on the terminal, a process
// that ignores the hang-up and orphans a short-lived process every 20 ms.
const char kOrphanMaker[] =
    "trap '' HUP; (while :; do (sleep 0 &); sleep 0.02; done) &"
    " echo ready; exit 3";

TEST(PtyhostOrphans, ReapedWhileTheSessionOutlivesTheChild) {
  Session session(Sh(kOrphanMaker));
  ASSERT_TRUE(session.Shows("ready"));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!HasEnded(session.child_pid()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(HasEnded(session.child_pid()));
  // About 75 orphans end meanwhile; unreaped, each would stay a zombie.
  std::this_thread::sleep_for(1500ms);
  // The child itself stays unreaped until the end of the session; a few
  // orphans may be ending right now.
  EXPECT_LE(EndedChildrenOf(session.process().pid()), 5u);
  session.Send(kStopLine);
  EXPECT_EQ(session.Finish(), 3);
}

TEST(PtyhostOrphans, NoneHandedOverAtTheEnd) {
  // This test adopts the orphans of its own descendants: whatever ptyhost
  // leaves unreaped when it exits comes here instead of to init.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const struct {
    const char* name;
    std::string script;
    int status;
  } cases[] = {
      {"orphans after the child's exit", kOrphanMaker, 3},
      // A process that left the session and lost its parent ends during the
      // grace period, after the child has ended: a member that ignores
      // SIGTERM and SIGHUP keeps the grace period going.
      {"an adopted daemon ending in the grace period",
       "c=$$; (setsid sh -c \"until grep -q '^State:.Z' /proc/$c/status;"
       " do sleep 0.02; done\" &);"
       " sh -c \"trap '' TERM HUP; exec sleep 100\" & echo ready;"
       " exec sleep 100",
       143},
  };
  for (const auto& c : cases) {
    {
      Session session(Sh(c.script));
      ASSERT_TRUE(session.Shows("ready")) << c.name;
      std::this_thread::sleep_for(300ms);
      session.Send(kStopLine);
      EXPECT_EQ(session.Finish(), c.status) << c.name;
    }
    const std::vector<pid_t> handed_over = ChildrenOf(getpid());
    EXPECT_TRUE(handed_over.empty())
        << c.name << ": " << handed_over.size() << " process(es) handed over";
    for (pid_t pid : handed_over) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
}

// A child that starts `jobs` jobs of `sleep`, each in a process group of its
// own (the shell's job control), says "ready" and waits for them.
std::vector<std::string> JobsInGroupsOfTheirOwn(int jobs) {
  return Sh("set -m; i=0; while [ $i -lt " + std::to_string(jobs) +
            " ]; do sleep 1000 & i=$((i+1)); done; echo ready; wait");
}

TEST(PtyhostOrphans, NoneOfTheKilledHandedOverWhenManySessionsEndAtOnce) {
  // Many sessions end at once on a machine they keep busy, each with jobs
  // that only the final SIGKILL ends. A killed process that has not finished
  // dying when ptyhost exits would go to init; here it comes to this test,
  // which counts what it receives.
  constexpr int kSessions = 100;
  constexpr int kJobs = 10;
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  std::vector<std::unique_ptr<Session>> sessions;
  for (int i = 0; i < kSessions; ++i) {
    sessions.push_back(
        std::make_unique<Session>(JobsInGroupsOfTheirOwn(kJobs)));
  }
  for (auto& session : sessions) {
    ASSERT_TRUE(session->process().OutputContains("ready", 60s));
  }
  for (auto& session : sessions) session->Send(kStopLine);
  for (auto& session : sessions) {
    EXPECT_TRUE(session->process().Wait(60s).has_value());
  }
  // Each ptyhost has been reaped: every child of this test now is a process
  // that a ptyhost handed over.
  const std::vector<pid_t> handed_over = ChildrenOf(getpid());
  EXPECT_EQ(handed_over.size(), 0u)
      << "process(es) handed over by " << kSessions << " sessions";
  for (pid_t pid : handed_over) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  for (auto& session : sessions) {
    EXPECT_EQ(
        testing_support::ProcessesLeftInSession(session->child_pid()).size(),
        0u);
  }
}

TEST(PtyhostSignals, EveryMemberWhateverTheDescriptorLimit) {
  // More than twice as many jobs in the session as ptyhost may hold
  // descriptors: the teardown must reach each of them all the same. (The
  // usual limit of 1,024 with 2,000 jobs is the same case, only slower to
  // set up.)
  constexpr int kJobs = 600;
  constexpr rlim_t kDescriptors = 256;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = std::min(kDescriptors, saved.rlim_max);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limited), 0);
  Session session(JobsInGroupsOfTheirOwn(kJobs));
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(session.process().OutputContains("ready", 60s));
  ASSERT_GE(testing_support::LiveProcessesOfSession(session.child_pid()).size(),
            static_cast<size_t>(kJobs));
  session.Send(kStopLine);
  EXPECT_EQ(session.Finish(60s), 143);
}

// The process that a system call of the stopped `tracee` is about to signal:
// kill's pid, or the process that pidfd_send_signal's pidfd holds; -1 for any
// other call.
pid_t SignalledBy(pid_t tracee, const __ptrace_syscall_info& call) {
  if (call.op != PTRACE_SYSCALL_INFO_ENTRY) return -1;
  if (call.entry.nr == SYS_kill && call.entry.args[1] != 0) {
    return static_cast<pid_t>(call.entry.args[0]);
  }
  if (call.entry.nr != SYS_pidfd_send_signal) return -1;
  std::ifstream fdinfo("/proc/" + std::to_string(tracee) + "/fdinfo/" +
                       std::to_string(call.entry.args[0]));
  for (std::string line; std::getline(fdinfo, line);) {
    if (line.starts_with("Pid:")) return atoi(line.c_str() + 4);
  }
  return -1;
}

// Runs the stopped `tracee` until it is about to signal `target`, where it
// stays stopped. False if it exits or takes too long first.
bool RunUntilItSignals(pid_t tracee, pid_t target) {
  int inject = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ptrace(PTRACE_SYSCALL, tracee, nullptr, inject) != 0) return false;
    inject = 0;
    int status;
    if (waitpid(tracee, &status, __WALL) != tracee || !WIFSTOPPED(status)) {
      return false;
    }
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info call{};
      ptrace(PTRACE_GET_SYSCALL_INFO, tracee, sizeof call, &call);
      if (SignalledBy(tracee, call) == target) return true;
    } else if (status >> 16 != PTRACE_EVENT_STOP) {
      inject = WSTOPSIG(status);  // a signal for the tracee: delivered
    }
  }
  return false;
}

// A child of this process that waits for signals, created with the pid `pid`.
// Needs CAP_CHECKPOINT_RESTORE (or CAP_SYS_ADMIN); -1 without it.
pid_t StartProcessWithPid(pid_t pid) {
  clone_args args{};
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<uint64_t>(&pid);
  args.set_tid_size = 1;
  const long started = syscall(SYS_clone3, &args, sizeof args);
  if (started == 0) {
    for (;;) pause();
  }
  return static_cast<pid_t>(started);
}

TEST(PtyhostSignals, OnlyTheProcessThatWasListed) {
  // The teardown lists the session's members and then signals them: here
  // ptyhost is held, traced, right before it sends SIGHUP to a member that
  // ignores SIGTERM. Meanwhile that member ends, its parent reaps it, and its
  // pid goes to a process outside the session, which must not receive the
  // signal.
  Session session(
      Sh("trap '' TERM HUP; sleep 1000 & echo \"victim $!\"; wait;"
         " exec sleep 1000"));
  ASSERT_TRUE(session.Shows("\r\n"));
  const size_t at = session.output().find("victim ");
  ASSERT_NE(at, std::string::npos);
  const pid_t victim = atoi(session.output().c_str() + at + 7);
  ASSERT_GT(victim, 0);

  const pid_t ptyhost = session.process().pid();
  ASSERT_EQ(ptrace(PTRACE_SEIZE, ptyhost, nullptr, PTRACE_O_TRACESYSGOOD), 0);
  ASSERT_EQ(ptrace(PTRACE_INTERRUPT, ptyhost, nullptr, 0), 0);
  int status;
  ASSERT_EQ(waitpid(ptyhost, &status, __WALL), ptyhost);
  session.Send(kStopLine);
  const bool held = RunUntilItSignals(ptyhost, victim);
  pid_t outsider = -1;
  int start_error = 0;
  if (held) {
    kill(victim, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (kill(victim, 0) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    outsider = StartProcessWithPid(victim);
    start_error = errno;
  }
  ptrace(PTRACE_DETACH, ptyhost, nullptr, 0);
  ASSERT_TRUE(held) << "ptyhost never signalled the member";
  if (outsider < 0) {
    session.Finish();
    if (start_error == EPERM) {
      SKIP_WITHOUT_FACILITY("CAP_CHECKPOINT_RESTORE, to choose a new pid");
    }
    FAIL() << "no process could take the pid " << victim << ": "
           << strerror(start_error);
  }
  // The child ignores SIGTERM and SIGHUP; SIGKILL ends it.
  EXPECT_EQ(session.Finish(), 137);
  const pid_t ended = waitpid(outsider, &status, WNOHANG);
  EXPECT_EQ(ended, 0) << "the process that took the member's pid was ended by "
                      << (ended == outsider && WIFSIGNALED(status)
                              ? strsignal(WTERMSIG(status))
                              : "something");
  kill(outsider, SIGKILL);
  waitpid(outsider, nullptr, 0);
}

}  // namespace
}  // namespace ptyhost_test
