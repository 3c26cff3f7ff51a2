// Reading session ids from /proc/PID/stat. A process may end at any moment
// while its files are read, so every failure just leaves it out.
#include "session_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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

std::vector<pid_t> LiveProcessesOfSession(pid_t session_id) {
  std::vector<pid_t> found;
  for (const auto& [pid, session] : LiveProcessSessions()) {
    if (session == session_id) found.push_back(pid);
  }
  return found;
}

std::vector<pid_t> ProcessesLeftInSession(pid_t session_id,
                                          std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<pid_t> left = LiveProcessesOfSession(session_id);
  while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    left = LiveProcessesOfSession(session_id);
  }
  return left;
}

int OpenDescriptorCount() {
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  while (const dirent* entry = readdir(fds)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(fds);
  // The directory's own descriptor was listed too.
  return count - 1;
}

}  // namespace testing_support
