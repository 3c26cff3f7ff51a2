// Session ids on macOS: the kernel's process table (sysctl KERN_PROC_ALL), with
// each process's session from getsid. A process may end at any moment while
// the table is read, so every failure just leaves it out.
#include <sys/sysctl.h>
#include <unistd.h>

#include "session_processes.h"

namespace testing_support {
namespace {

// Every process of the table, zombies included; empty when it cannot be read.
std::vector<kinfo_proc> ProcessTable() {
  int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_ALL, 0};
  // The table may grow between the two calls: a few tries with room to spare.
  for (int attempt = 0; attempt < 5; ++attempt) {
    size_t size = 0;
    if (sysctl(name, 3, nullptr, &size, nullptr, 0) != 0) return {};
    std::vector<kinfo_proc> table(size / sizeof(kinfo_proc) + 32);
    size = table.size() * sizeof(kinfo_proc);
    if (sysctl(name, 3, table.data(), &size, nullptr, 0) == 0) {
      table.resize(size / sizeof(kinfo_proc));
      return table;
    }
  }
  return {};
}

}  // namespace

// getsid finds no process that has exited: a zombie has no session.
bool IsLive(pid_t pid) { return getsid(pid) >= 0; }

std::map<pid_t, pid_t> LiveProcessSessions() {
  std::map<pid_t, pid_t> sessions;
  for (const kinfo_proc& process : ProcessTable()) {
    const pid_t pid = process.kp_proc.p_pid;
    if (pid <= 0 || process.kp_proc.p_stat == SZOMB) continue;
    const pid_t session = getsid(pid);
    if (session >= 0) sessions[pid] = session;
  }
  return sessions;
}

}  // namespace testing_support
