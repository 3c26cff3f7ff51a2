// The end of every session: what closing a terminal does to the child's
// process group, a grace period in which the terminal's last output is still
// relayed, and then SIGKILL to whatever is left of the child's terminal
// session, so that no process of it outlives ptyhost.
#ifndef PTYHOST_TEARDOWN_H_
#define PTYHOST_TEARDOWN_H_

#include <span>
#include <unordered_set>
#include <vector>

#include "child.h"
#include "output.h"
#include "owned_fd.h"

namespace ptyhost {

// The grace period: the budget from the first signal to SIGKILL.
constexpr Milliseconds kGracePeriod{3000};
// How long a child whose terminal has hung up gets to exit by itself before
// the first signal: a program that ends closes the terminal a moment before
// its exit, and the signal would otherwise take the place of its own status.
constexpr Milliseconds kOwnExitChance{500};
// How long ptyhost goes on waiting for the processes killed at the end to be
// gone (ended and reaped by ptyhost, or ended as the child of a process outside
// the session) while none of them ends and none can run, each waiting in the
// kernel (on a file system that may never answer, say); and how long the
// rounds of SIGKILL after the second may go on. A killed process that can run
// ends as soon as it gets a processor, so the time it waits for one does not
// count, however busy the machine is: one that outlived ptyhost would be left
// to init. kKillConfirmationLimit bounds the whole wait all the same.
constexpr Milliseconds kKillConfirmation{3000};
constexpr Milliseconds kKillConfirmationLimit{30000};

// What ended the relaying.
enum class RelayEnd {
  // A stop, the end of standard input, a signal, or a failed write or poll.
  kStopped,
  // The terminal hung up or reached its end: no process holds it open.
  kTerminalHungUp,
};

class Teardown {
 public:
  // `master` is the pseudo-terminal's master side, non-blocking; `buffer`
  // serves each read of it.
  Teardown(Child& child, OwnedFd& master, Output& output,
           std::span<char> buffer)
      : child_(child), master_(master), output_(output), buffer_(buffer) {}

  // Tears the session down: after a hang-up of the terminal, up to
  // kOwnExitChance for the child to exit by itself; SIGTERM and SIGCONT to
  // the child's group and SIGHUP to its members that ignore SIGTERM; up to
  // kGracePeriod in which the terminal's output goes to `output` until the
  // child has exited, no other process of its group is left and the terminal
  // holds nothing more; SIGKILL to the group and to every process still in
  // the session, and until each of them is gone, the adopted ones reaped (see
  // AwaitKilled); then closes the master and reaps the child and every orphan.
  // Returns the exit status that reports the child.
  int Run(RelayEnd end);

 private:
  // Waits, up to kOwnExitChance, for the child to exit by itself.
  void AwaitOwnExit();
  // Relays the terminal's output until the grace period has nothing left to
  // wait for or `deadline` has come.
  void GracePeriod(Clock::time_point deadline);
  // Relays what the terminal holds now, after the rest that a stop kept from
  // being written. True when it has nothing more to give at the moment.
  bool DrainTerminal(Clock::time_point deadline);
  // No process of the child's group is left but the exited child itself.
  bool GroupIsEmpty();
  // SIGHUP, as a closing terminal sends it, to the processes of the child's
  // group that SIGTERM cannot end because they ignore it.
  void HangUpIgnoringMembers();
  // SIGKILL to every process still in the child's session, until none is
  // left, and then until every one of them is gone (see AwaitKilled).
  void KillSession();
  // One round of KillSession: SIGKILL to each member not `seen` before, which
  // joins `seen`, and to `unfinished` when it needs waiting for. True when a
  // member that still ran was killed: it may have started another meanwhile.
  bool KillUnseenMembers(std::unordered_set<pid_t>& seen,
                         std::vector<pid_t>& unfinished);
  // Reaps the adopted orphans as they end until every process of
  // `unfinished` is gone (see StateOfKilled), or until the looks of
  // kKillConfirmation since the last one that found one of them gone or able
  // to run have found none, or for kKillConfirmationLimit.
  void AwaitKilled(std::vector<pid_t>& unfinished);

  Child& child_;
  OwnedFd& master_;
  Output& output_;
  std::span<char> buffer_;
  bool terminal_ended_ = false;
  // The last look at the session found no process but the exited child.
  bool session_empty_ = false;
};

}  // namespace ptyhost

#endif  // PTYHOST_TEARDOWN_H_
