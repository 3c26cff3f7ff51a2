// What the teardown needs to know about the processes of the child's terminal
// session, and the one step that makes ptyhost the parent of its orphaned
// descendants. The build picks the operating system's implementation:
// session_members_linux.cc (/proc, prctl) or session_members_macos.cc
// (libproc).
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
// processes that end meanwhile are left out.
std::vector<SessionMember> MembersOfSession(pid_t session_id);

// Makes the processes that lose their parent below this process its children
// instead of init's, so that this process sees their end at once and reaps
// them. Does nothing where the system has no such notion.
void AdoptOrphanedDescendants();

}  // namespace ptyhost

#endif  // PTYHOST_SESSION_MEMBERS_H_
