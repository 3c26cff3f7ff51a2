// What the teardown needs to know about the processes of the child's terminal
// session, how it signals them, and the steps that make ptyhost the parent of
// its orphaned descendants. The build picks the operating system's
// implementation: session_members_linux.cc (/proc, pidfds, prctl) or
// session_members_macos.cc (libproc, the kernel's process table).
#ifndef PTYHOST_SESSION_MEMBERS_H_
#define PTYHOST_SESSION_MEMBERS_H_

#include <sys/types.h>

#include <vector>

#include "owned_fd.h"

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
  // Where the system has one, a handle that stands for this very process
  // (a pidfd on Linux), opened before the process was found to belong to the
  // session; -1 otherwise.
  OwnedFd handle;
};

// Every process whose session id is `session_id`, as far as it can be read:
// processes that end meanwhile are left out.
std::vector<SessionMember> MembersOfSession(pid_t session_id);

// Sends `signal_number` to `member` only if it is still a process of the
// session `session_id`; failures are ignored. Through the member's handle the
// signal reaches the process that was listed or nothing, even when its pid has
// passed to another process since. Without a handle the session is checked
// right before the signal is sent by pid, which leaves only the time between
// those two calls for the pid to pass on.
void SignalMember(const SessionMember& member, pid_t session_id,
                  int signal_number);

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
