// The session's processes read from /proc and signalled each through a pidfd
// of its own, opened and closed for that one signal, so that no number of
// members can exhaust the descriptors; the child subreaper of Linux and the
// children that /proc lists for it. A process may end at any moment while its
// files are read; it is then left out.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "owned_fd.h"
#include "session_members.h"

namespace ptyhost {
namespace {

// The system calls themselves: the C library of Debian 12 declares its
// wrappers without C linkage for C++.
int OpenPidfd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool SignalThroughPidfd(int pidfd, int signal_number) {
  return syscall(SYS_pidfd_send_signal, pidfd, signal_number, nullptr, 0) == 0;
}

// A small /proc file, or "" when it cannot be read.
std::string ReadProcFile(const std::string& path) {
  const OwnedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return "";
  std::string text;
  char buffer[2048];
  ssize_t count;
  while ((count = read(fd.get(), buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(count));
  }
  return count < 0 ? "" : text;
}

// The hexadecimal signal mask on the line of /proc/PID/status that starts with
// `label`, or 0.
unsigned long long StatusMask(const std::string& status, const char* label) {
  const size_t at = status.find(label);
  if (at == std::string::npos) return 0;
  return strtoull(status.c_str() + at + strlen(label), nullptr, 16);
}

// The fields of /proc/PID/stat that the teardown needs.
struct StatFields {
  char state;
  pid_t parent;
  pid_t group;
  pid_t session;
};

// The fields of /proc/`pid`/stat, or of /proc/PID/task/TID/stat when `pid`
// is "PID/task/TID".
std::optional<StatFields> ReadStat(const std::string& pid) {
  const std::string stat = ReadProcFile("/proc/" + pid + "/stat");
  // The fields after the command name, which may hold spaces and
  // parentheses, start after its last ")".
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  StatFields fields;
  if (sscanf(stat.c_str() + name_end + 1, " %c %d %d %d", &fields.state,
             &fields.parent, &fields.group, &fields.session) != 4) {
    return std::nullopt;
  }
  return fields;
}

bool IsZombie(const StatFields& fields) {
  return fields.state == 'Z' || fields.state == 'X';
}

// Whether a thread of process `pid` runs or waits only for a processor: its
// state in /proc is "R" (TASK_RUNNING), as a killed thread's is from the
// moment SIGKILL wakes it until it has ended, unless it waits in the kernel
// on its way ("D").
bool HasRunnableThread(const std::string& pid) {
  const OwnedDirectory threads(opendir(("/proc/" + pid + "/task").c_str()));
  if (threads == nullptr) return false;
  while (const dirent* entry = readdir(threads.get())) {
    if (entry->d_name[0] == '.') continue;
    const std::optional<StatFields> stat =
        ReadStat(pid + "/task/" + entry->d_name);
    if (stat && stat->state == 'R') return true;
  }
  return false;
}

bool IgnoresSigterm(const std::string& pid) {
  const std::string status = ReadProcFile("/proc/" + pid + "/status");
  const unsigned long long term = 1ULL << (SIGTERM - 1);
  return (StatusMask(status, "\nSigIgn:") & term) != 0;
}

}  // namespace

std::vector<SessionMember> MembersOfSession(pid_t session_id) {
  std::vector<SessionMember> members;
  const OwnedDirectory proc(opendir("/proc"));
  if (proc == nullptr) return members;
  while (const dirent* entry = readdir(proc.get())) {
    const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    // getsid first: far cheaper than the /proc files of every process.
    if (pid <= 0 || getsid(pid) != session_id) continue;
    const std::optional<StatFields> stat = ReadStat(entry->d_name);
    if (!stat || stat->session != session_id) continue;
    const bool zombie = IsZombie(*stat);
    members.push_back(
        {pid, stat->group, zombie, !zombie && IgnoresSigterm(entry->d_name)});
  }
  return members;
}

bool SignalMember(const SessionMember& member, pid_t session_id,
                  int signal_number) {
  // The session is checked after the pidfd is open, so that the check speaks
  // for the process it holds: if the pid passes to another process before the
  // signal, the pidfd holds one that has ended, which no signal reaches.
  const OwnedFd pidfd(OpenPidfd(member.pid));
  if (!pidfd.valid() && errno == ESRCH) return false;
  if (getsid(member.pid) != session_id) return false;
  // Without pidfds (before Linux 5.3) or a descriptor to spare, by pid, right
  // after the check.
  if (!pidfd.valid()) return kill(member.pid, signal_number) == 0;
  return SignalThroughPidfd(pidfd.get(), signal_number);
}

KilledState StateOfKilled(pid_t pid, pid_t session_id) {
  const std::string name = std::to_string(pid);
  const std::optional<StatFields> stat = ReadStat(name);
  if (!stat) return KilledState::kGone;
  // An ended process whose parent is another is that parent's to reap; if
  // that parent ends first, it passes to this process, the child subreaper.
  if (IsZombie(*stat) ? stat->parent != getpid()
                      : stat->session != session_id) {
    return KilledState::kGone;
  }
  // The process's own line speaks for its first thread only: a zombie leader
  // may still have threads that run on their way out.
  return stat->state == 'R' || HasRunnableThread(name) ? KilledState::kRunnable
                                                       : KilledState::kWaiting;
}

void AdoptOrphanedDescendants() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::vector<pid_t> AdoptedChildren(pid_t session_id) {
  // The children of ptyhost's one thread, whose id is the process's own.
  const std::string children =
      ReadProcFile("/proc/self/task/" + std::to_string(getpid()) + "/children");
  std::vector<pid_t> pids;
  if (!children.empty()) {
    const char* next = children.c_str();
    char* end;
    for (long pid; (pid = strtol(next, &end, 10)) > 0; next = end) {
      pids.push_back(static_cast<pid_t>(pid));
    }
    return pids;
  }
  // A kernel without that file (CONFIG_PROC_CHILDREN): the session's zombies,
  // which are the orphans that usually end there.
  for (const SessionMember& member : MembersOfSession(session_id)) {
    if (member.zombie) pids.push_back(member.pid);
  }
  return pids;
}

}  // namespace ptyhost
