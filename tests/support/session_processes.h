// The processes of one terminal session, for tests that check that nothing of
// a session outlives it: read from /proc on Linux
// (session_processes_linux.cc), from the kernel's process table through sysctl
// on macOS (session_processes_macos.cc).
#ifndef TESTS_SUPPORT_SESSION_PROCESSES_H_
#define TESTS_SUPPORT_SESSION_PROCESSES_H_

#include <sys/types.h>

#include <chrono>
#include <map>
#include <vector>

namespace testing_support {

// Whether `pid` names a process that has not exited (neither a zombie nor
// gone).
bool IsLive(pid_t pid);

// The session id of every process other than zombies, by process id.
// Processes that end while they are read are left out.
std::map<pid_t, pid_t> LiveProcessSessions();

// Processes, other than zombies, whose session id is `session_id`. Processes
// that end while they are read are left out.
std::vector<pid_t> LiveProcessesOfSession(pid_t session_id);

// Waits up to `limit` for the session to have no live process, since processes
// killed at its end may take a moment to go. Returns what is still left then.
std::vector<pid_t> ProcessesLeftInSession(
    pid_t session_id,
    std::chrono::milliseconds limit = std::chrono::seconds(5));

// The number of descriptors this process has open.
int OpenDescriptorCount();

}  // namespace testing_support

#endif  // TESTS_SUPPORT_SESSION_PROCESSES_H_
