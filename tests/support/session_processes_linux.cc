// Session ids on Linux, asked of the kernel for every process that /proc
// lists: getsid for the session, and a pidfd, which turns readable once its
// process has exited, for whether it still lives. Nothing is parsed from
// /proc's files, so the answer does not share a reading with the code under
// test. A process may end at any moment; it is then left out.
#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "session_processes.h"

namespace testing_support {

// A zombie's pidfd is readable, and a pid without a process has none.
bool IsLive(pid_t pid) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return false;
  pollfd exited = {pidfd, POLLIN, 0};
  const bool live = poll(&exited, 1, 0) == 0;
  close(pidfd);
  return live;
}

std::map<pid_t, pid_t> LiveProcessSessions() {
  std::map<pid_t, pid_t> sessions;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return sessions;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    if (pid <= 0) continue;
    const pid_t session = getsid(pid);
    if (session >= 0 && IsLive(pid)) sessions[pid] = session;
  }
  closedir(proc);
  return sessions;
}

}  // namespace testing_support
