// Starting, watching and reaping the child, and the exit status that reports
// it.
#include "child.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "all_signals_blocked.h"
#include "pseudo_terminal.h"

namespace ptyhost {
namespace {

constexpr int kSignalExitBase = 128;
// The exit status of a child that could not execute its program.
constexpr int kExitExecFailed = 127;

// Set whenever a child of ptyhost changes state: after the child has exited,
// this is what says that an adopted orphan may have ended.
volatile sig_atomic_t child_state_changed = 0;

void NoteChildStateChange(int) { child_state_changed = 1; }

// Calls are restarted, so that only a poll, which never restarts, notices the
// signal: it cuts the teardown's waits short.
void WatchChildStateChanges() {
  struct sigaction action {};
  action.sa_handler = NoteChildStateChange;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &action, nullptr);
}

// In the child before its exec: whatever ptyhost inherited or set up, the
// program starts with every signal at its default action and none blocked. A
// signal that came since the child was created is delivered at the end, at its
// default action.
void ResetSignalsForExec() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  // SIGKILL, SIGSTOP and numbers reserved by the C library refuse; that is
  // harmless.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    sigaction(signal_number, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// A pipe whose ends are both closed on exec. pipe and then FD_CLOEXEC, since
// macOS has no pipe2; ptyhost has one thread, so no other fork can come in
// between. False when it could not be made.
bool MakeCloseOnExecPipe(OwnedFd& read_end, OwnedFd& write_end) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  read_end.Reset(ends[0]);
  write_end.Reset(ends[1]);
  return fcntl(ends[0], F_SETFD, FD_CLOEXEC) == 0 &&
         fcntl(ends[1], F_SETFD, FD_CLOEXEC) == 0;
}

// The exit status that reports a raw wait status: the child's own, or 128 + N.
int ExitStatusOf(int wait_status) {
  if (WIFSIGNALED(wait_status)) return kSignalExitBase + WTERMSIG(wait_status);
  return WEXITSTATUS(wait_status);
}

// The same for a report of waitid that the child exited or was killed, or
// nothing for any other report (stopped, continued), which carries no exit
// status.
std::optional<int> ExitStatusOf(const siginfo_t& info) {
  switch (info.si_code) {
    case CLD_EXITED:
      return info.si_status & 0xFF;
    case CLD_KILLED:
    case CLD_DUMPED:
      return kSignalExitBase + info.si_status;
    default:
      return std::nullopt;
  }
}

// Reaps `pid`, a child of ptyhost, if it has ended. True when it was reaped.
bool ReapIfEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) == 0 &&
         info.si_pid == pid;
}

}  // namespace

bool Child::Start(char* const argv[], const winsize& window, OwnedFd& master) {
  AdoptOrphanedDescendants();
  WatchChildStateChanges();
  OwnedFd ready_write;
  if (!MakeCloseOnExecPipe(ready_, ready_write)) return false;
  // Until the child has reset its handlers, a signal would run its copy of
  // ptyhost's. In ptyhost, a signal that came meanwhile is handled as soon as
  // the child exists: whatever acts on the child's group waits for it first
  // (AwaitReady).
  const AllSignalsBlocked blocked;
  pid_ = ForkOnPseudoTerminal(window, master);
  if (pid_ == 0) {
    ResetSignalsForExec();
    // Closed before the exec rather than by it: nothing need wait while the
    // program loads.
    ready_write.Close();
    execv(argv[0], argv);
    _exit(kExitExecFailed);
  }
  return pid_ > 0;
}

void Child::AwaitReady() {
  if (!ready_.valid()) return;
  // Nothing is ever written into the pipe: the read returns at its end.
  char byte;
  while (read(ready_.get(), &byte, 1) < 0 && errno == EINTR) {
  }
  ready_.Close();
}

void Child::Watch() {
  // Nothing can have ended unless a child of ptyhost changed state since the
  // last look, which SIGCHLD notes: a keystroke's round trip then costs no
  // call. (An exit whose signal is still on its way interrupts the next poll,
  // after which the caller looks again.) The flag is cleared first: a change
  // during the look makes for another one, and so does a report that is left
  // for later.
  if (child_state_changed == 0) return;
  child_state_changed = 0;
  // Until the child has exited, waitid over all children names the child or
  // an adopted orphan that has ended.
  while (!status_) {
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0) {
      return;
    }
    if (info.si_pid != pid_) {
      // An orphan that cannot be reaped after all is left for the next look.
      if (!ReapIfEnded(info.si_pid)) {
        child_state_changed = 1;
        return;
      }
      continue;
    }
    // Only an exit gives the status: a system that also reported a stopped
    // child here would otherwise turn a stop into its exit status.
    status_ = ExitStatusOf(info);
    if (!status_) {
      child_state_changed = 1;
      return;
    }
  }
  // From now on the child's own report comes first and hides every other, so
  // the orphans are asked for one by one.
  ReapEndedOrphans();
}

void Child::ReapEndedOrphans() {
  for (pid_t pid : AdoptedChildren(pid_)) {
    if (pid != pid_) ReapIfEnded(pid);
  }
}

void Child::SignalGroup(int signal_number) {
  AwaitReady();
  kill(-pid_, signal_number);
}

std::vector<SessionMember> Child::Members() {
  AwaitReady();
  return MembersOfSession(pid_);
}

bool Child::Signal(const SessionMember& member, int signal_number) {
  AwaitReady();
  return SignalMember(member, pid_, signal_number);
}

KilledState Child::StateOfKilled(pid_t member) const {
  return ptyhost::StateOfKilled(member, pid_);
}

int Child::Reap() {
  // A signal that arrives during this wait must not turn the child's status
  // into 0.
  int status = 0;
  pid_t result;
  do {
    result = waitpid(pid_, &status, 0);
  } while (result < 0 && errno == EINTR);
  // What was killed has ended by now, and whatever its parent was, it was
  // adopted by ptyhost at the latest when the child itself exited: none of it
  // is left for init to reap.
  for (;;) {
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0) {
      break;
    }
  }
  if (status_) return *status_;
  return result == pid_ ? ExitStatusOf(status) : 0;
}

}  // namespace ptyhost
