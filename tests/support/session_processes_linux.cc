// Session ids read from /proc/PID/stat. A process may end at any moment
// while its files are read, so every failure just leaves it out.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "session_processes.h"

namespace testing_support {
namespace {

// The contents of a small /proc file, or "" when it cannot be read (the
// process has gone).
std::string ReadProcFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[1024];
  ssize_t count;
  while ((count = read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(count));
  }
  close(fd);
  return count < 0 ? "" : text;
}

}  // namespace

std::map<pid_t, pid_t> LiveProcessSessions() {
  std::map<pid_t, pid_t> sessions;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return sessions;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    if (pid <= 0) continue;
    const std::string text =
        ReadProcFile("/proc/" + std::string(entry->d_name) + "/stat");
    // The fields after the command name, which may hold spaces, start at its
    // last ")".
    const size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) continue;
    char state;
    int parent, group, session;
    if (sscanf(text.c_str() + name_end + 1, " %c %d %d %d", &state, &parent,
               &group, &session) == 4 &&
        state != 'Z' && state != 'X') {
      sessions[pid] = session;
    }
  }
  closedir(proc);
  return sessions;
}

}  // namespace testing_support
