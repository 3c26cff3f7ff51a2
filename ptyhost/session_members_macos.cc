// The session's processes listed with libproc. macOS has no child subreaper:
// orphans go to launchd, which reaps them. Nor does it tell a process's signal
// dispositions here, so no process counts as ignoring SIGTERM. (Compile-checked
// on Linux; not run on a Mac.)
#include <libproc.h>
#include <unistd.h>

#include "session_members.h"

namespace ptyhost {

std::vector<SessionMember> MembersOfSession(pid_t session_id) {
  std::vector<SessionMember> members;
  // The count can grow between the two calls: room for some more.
  const int count = proc_listallpids(nullptr, 0);
  if (count <= 0) return members;
  std::vector<pid_t> pids(static_cast<size_t>(count) + 64);
  const int listed = proc_listallpids(
      pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
  for (int i = 0; i < listed; ++i) {
    const pid_t pid = pids[static_cast<size_t>(i)];
    if (pid <= 0 || getsid(pid) != session_id) continue;
    const pid_t group = getpgid(pid);
    if (group < 0) continue;
    members.push_back({pid, group, false, false});
  }
  return members;
}

void AdoptOrphanedDescendants() {}

}  // namespace ptyhost
