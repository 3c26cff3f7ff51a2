// What the teardown needs to know about the processes of the child's terminal
// session, how it signals them, and the steps that make ptyhost the parent of
// its orphaned descendants. The build picks the operating system's
// implementation: session_members_linux.cc (/proc, pidfds, prctl) or
// session_members_macos.cc (libproc, the kernel's process table).
#ifndef PTYHOST_SESSION_MEMBERS_H_
#define PTYHOST_SESSION_MEMBERS_H_

#include <sys/types.h>

#include <vector>

namespace ptyhost {

struct SessionMember {
  pid_t pid = -1;
  pid_t group = -1;
  // Has exited and waits for its parent to reap it. False where the system
  // does not tell.
  bool zombie = false;
  // Ignores SIGTERM, so that SIGTERM alone will never end it. False where the
  // system does not tell.
  bool ignores_sigterm = false;
};

// Every process whose session id is `session_id`, as far as it can be read:
// processes that end meanwhile are left out. Holds no descriptor once it
// returns, and at most two at a time while it reads, however many processes
// the session has.
std::vector<SessionMember> MembersOfSession(pid_t session_id);

// Sends `signal_number` to `member` only if it is still a process of the
// session `session_id`, and returns whether it was sent. Where the system has
// one, a handle that stands for the process with that pid (a pidfd on Linux)
// is opened first and the session checked after it, so that the signal
// reaches the process that was checked or nothing, even when its pid passes
// to another process meanwhile; the handle is closed again before the call
// returns. Without a handle (macOS, or no descriptor to spare) the session is
// checked right before the signal is sent by pid, which leaves only the time
// between those two calls for the pid to pass on.
bool SignalMember(const SessionMember& member, pid_t session_id,
                  int signal_number);

// Where a process of the session that was sent SIGKILL stands on its way out.
enum class KilledState {
  // It no longer holds up this process's exit: it is gone, has left the
  // session, or has ended as the child of another process (which reaps it,
  // or passes it on to this process by ending first).
  kGone,
  // It is still there, and one of its threads runs or waits only for a
  // processor: it ends as soon as it gets one, however busy the machine is.
  kRunnable,
  // It is still there, and every thread of it waits in the kernel (for a
  // lock, a device, or a file system that may never answer); or it has ended
  // and waits for this process to reap it.
  kWaiting,
};

// Where the process `pid`, once of the session `session_id` and sent SIGKILL
// since, stands now. Where the system does not tell whether a process that is
// still there can run, it counts as waiting.
KilledState StateOfKilled(pid_t pid, pid_t session_id);

// Makes the processes that lose their parent below this process its children
// instead of init's, so that this process sees their end at once and reaps
// them. Does nothing where the system has no such notion.
void AdoptOrphanedDescendants();

// The processes that this process may have adopted, among which the ended
// ones are to be reaped by pid (its child in the session `session_id` may be
// listed too). Empty where the system gives this process no orphans.
std::vector<pid_t> AdoptedChildren(pid_t session_id);

}  // namespace ptyhost

#endif  // PTYHOST_SESSION_MEMBERS_H_
