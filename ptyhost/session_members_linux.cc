// The session's processes read from /proc, each held by a pidfd; the child
// subreaper of Linux and the children that /proc lists for it. A process may
// end at any moment while its files are read; it is then left out.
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
#include <string>

#include "session_members.h"

namespace ptyhost {
namespace {

// The system calls themselves: the C library of Debian 12 declares its
// wrappers without C linkage for C++.
int OpenPidfd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

void SignalThroughPidfd(int pidfd, int signal_number) {
  syscall(SYS_pidfd_send_signal, pidfd, signal_number, nullptr, 0);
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
    // getsid first: far cheaper than a pidfd and the /proc files of every
    // process.
    if (pid <= 0 || getsid(pid) != session_id) continue;
    // The pidfd is opened before the checks that follow, so that they speak
    // for the process it holds: if the pid passes to another process
    // meanwhile, the pidfd holds one that has ended, which no signal reaches.
    // Without pidfds (before Linux 5.3) or descriptors to spare, the member is
    // signalled by pid.
    OwnedFd handle(OpenPidfd(pid));
    if (!handle.valid() && errno == ESRCH) continue;
    if (getsid(pid) != session_id) continue;
    const std::string stat =
        ReadProcFile("/proc/" + std::string(entry->d_name) + "/stat");
    // The fields after the command name, which may hold spaces and
    // parentheses, start after its last ")".
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    char state;
    int parent, group, session;
    if (sscanf(stat.c_str() + name_end + 1, " %c %d %d %d", &state, &parent,
               &group, &session) != 4 ||
        session != session_id) {
      continue;
    }
    const bool zombie = state == 'Z' || state == 'X';
    members.push_back({pid, group, zombie,
                       !zombie && IgnoresSigterm(entry->d_name),
                       std::move(handle)});
  }
  return members;
}

void SignalMember(const SessionMember& member, pid_t session_id,
                  int signal_number) {
  if (member.handle.valid()) {
    SignalThroughPidfd(member.handle.get(), signal_number);
    return;
  }
  if (getsid(member.pid) == session_id) kill(member.pid, signal_number);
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
