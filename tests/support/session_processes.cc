// What the tests ask of a session's processes, on top of the one listing that
// each operating system reads its own way.
#include "session_processes.h"

#include <dirent.h>

#include <thread>

namespace testing_support {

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
  // /dev/fd lists this process's descriptors on both systems (on Linux it
  // leads to /proc/self/fd).
  DIR* fds = opendir("/dev/fd");
  if (fds == nullptr) return -1;
  while (const dirent* entry = readdir(fds)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(fds);
  // The directory's own descriptor was listed too.
  return count - 1;
}

}  // namespace testing_support
