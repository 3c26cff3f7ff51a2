// The program that a session runs: started on the pseudo-terminal with every
// signal at its default action, watched for its exit without being reaped,
// signalled with its group and its session, and reaped at the very end
// together with every orphan that ptyhost adopted.
#ifndef PTYHOST_CHILD_H_
#define PTYHOST_CHILD_H_

#include <sys/ioctl.h>
#include <sys/types.h>

#include <optional>
#include <vector>

#include "owned_fd.h"
#include "session_members.h"

namespace ptyhost {

class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts argv[0], an absolute path, with `argv` as its argument vector, as
  // the leader of a new session on a new pseudo-terminal of size `window`,
  // whose master is stored in `master`; the program starts with every signal
  // at its default action and none blocked, and a program that cannot be
  // executed makes the child exit with 127. Returns as soon as the child
  // exists, without waiting for it to lead its group: what acts on the group
  // waits for that first. False when neither the terminal nor the child could
  // be created. From then on ptyhost adopts the orphans among its descendants
  // (where the system allows it) and notes every change of a child's state.
  bool Start(char* const argv[], const winsize& window, OwnedFd& master);

  pid_t pid() const { return pid_; }

  // Learns whether the child has exited, without reaping it, and reaps the
  // adopted orphans that have ended. Never waits.
  void Watch();
  bool exited() const { return status_.has_value(); }

  // Sends `signal_number` to the child's process group; failures are ignored.
  void SignalGroup(int signal_number);
  // The processes of the child's session, the child itself included.
  std::vector<SessionMember> Members();
  // Sends `signal_number` to `member` if it is still a process of the
  // child's session (see SignalMember); true when it was sent.
  bool Signal(const SessionMember& member, int signal_number);
  // Where `member`, once a process of the child's session and killed since,
  // stands on its way out (see StateOfKilled in session_members.h).
  KilledState StateOfKilled(pid_t member) const;
  // Reaps, by pid, the adopted orphans that have ended, leaving the child
  // unreaped. Never waits.
  void ReapEndedOrphans();

  // Waits for the child and reaps it, then reaps every other child of ptyhost
  // that has ended: the orphans it adopted, among them what the teardown
  // killed. Returns the exit status that reports the child: its own, 128 + N
  // when signal N ended it, or 0 when no status was obtained.
  int Reap();

 private:
  // Waits, once, until the child leads its own session and group with its
  // signals reset, just before its exec, or has ended. That takes the child
  // a few system calls after it was created.
  void AwaitReady();

  pid_t pid_ = -1;
  // The reading end of a pipe whose writing end only the child holds, until
  // AwaitReady has seen its end.
  OwnedFd ready_;
  // Known once the child has exited. The child itself stays unreaped until
  // the last signal to its group and session has been sent, so that their
  // id, which is its pid, cannot pass to another process before.
  std::optional<int> status_;
};

}  // namespace ptyhost

#endif  // PTYHOST_CHILD_H_
