// The session's processes read from /proc, and the child subreaper of Linux.
// A process may end at any moment while its files are read; it is then left
// out.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "session_members.h"

namespace ptyhost {
namespace {

// A small /proc file, or "" when it cannot be read.
std::string ReadProcFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[2048];
  ssize_t count;
  while ((count = read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(count));
  }
  close(fd);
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
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return members;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    // getsid first: far cheaper than reading a /proc file of every process.
    if (pid <= 0 || getsid(pid) != session_id) continue;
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
    members.push_back(
        {pid, group, zombie, !zombie && IgnoresSigterm(entry->d_name)});
  }
  closedir(proc);
  return members;
}

void AdoptOrphanedDescendants() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

}  // namespace ptyhost
