// The session's processes on macOS: listed with libproc, each described by the
// kernel's process table (sysctl KERN_PROC_PID), which gives its group, whether
// it is a zombie and the signals it ignores (p_sigignore, which ps(1) shows as
// "sigignore"), for any user's process. macOS has no child subreaper: orphans
// go to launchd, which reaps them, and ptyhost's only child is the one it
// started. Nor has it a handle that stands for one process and can carry a
// signal, so a member is signalled by pid, its session checked right before.
// Whether a killed process can still run is libproc's count of its running
// threads.
#include <libproc.h>
#include <signal.h>
#include <sys/sysctl.h>
#include <unistd.h>

#include <optional>

#include "session_members.h"

namespace ptyhost {
namespace {

// The process table's entry for `pid`, or nothing when there is no such
// process (the kernel then returns no entry at all, and no error).
std::optional<kinfo_proc> ProcessEntry(pid_t pid) {
  int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
  kinfo_proc entry{};
  size_t size = sizeof entry;
  if (sysctl(name, 4, &entry, &size, nullptr, 0) != 0 || size != sizeof entry) {
    return std::nullopt;
  }
  return entry;
}

}  // namespace

std::vector<SessionMember> MembersOfSession(pid_t session_id) {
  std::vector<SessionMember> members;
  // Asked for no buffer, libproc gives the number of processes with room for
  // some more, which the list can use as it grows between the two calls.
  const int count = proc_listallpids(nullptr, 0);
  if (count <= 0) return members;
  std::vector<pid_t> pids(static_cast<size_t>(count));
  const int listed = proc_listallpids(
      pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
  const unsigned term = 1u << (SIGTERM - 1);
  for (int i = 0; i < listed; ++i) {
    const pid_t pid = pids[static_cast<size_t>(i)];
    // getsid first: a zombie has no session to tell (ESRCH), and the process
    // table is read only for the session's own processes.
    if (pid <= 0 || getsid(pid) != session_id) continue;
    const std::optional<kinfo_proc> entry = ProcessEntry(pid);
    if (!entry) continue;
    const bool zombie = entry->kp_proc.p_stat == SZOMB;
    members.push_back(
        {pid, entry->kp_eproc.e_pgid, zombie,
         !zombie &&
             (static_cast<unsigned>(entry->kp_proc.p_sigignore) & term) != 0});
  }
  return members;
}

bool SignalMember(const SessionMember& member, pid_t session_id,
                  int signal_number) {
  // The narrowest window that macOS allows: if the member ends between this
  // check and the kill and its pid passes to a process of another session,
  // that process receives the signal. It takes the pid space (99,999 pids)
  // going round within that time, unless someone holds ptyhost stopped right
  // there.
  return getsid(member.pid) == session_id &&
         kill(member.pid, signal_number) == 0;
}

KilledState StateOfKilled(pid_t pid, pid_t session_id) {
  const std::optional<kinfo_proc> entry = ProcessEntry(pid);
  if (!entry) return KilledState::kGone;
  // An ended process is its parent's to reap, and launchd's if that parent
  // ends first; only ptyhost's own child could be ptyhost's, and the
  // teardown reaps it by itself.
  if (entry->kp_proc.p_stat == SZOMB) {
    return entry->kp_eproc.e_ppid == getpid() ? KilledState::kWaiting
                                              : KilledState::kGone;
  }
  if (getsid(pid) != session_id) return KilledState::kGone;
  // The kernel counts the task's threads whose state holds TH_RUN, running
  // or on a run queue (fill_taskprocinfo, osfmk/kern/bsd_kern.c). It answers
  // for a process of the caller's own user (proc_security_policy,
  // bsd/kern/proc_info.c).
  proc_taskinfo task{};
  return proc_pidinfo(pid, PROC_PIDTASKINFO, 0, &task, sizeof task) ==
                     static_cast<int>(sizeof task) &&
                 task.pti_numrunning > 0
             ? KilledState::kRunnable
             : KilledState::kWaiting;
}

void AdoptOrphanedDescendants() {}

std::vector<pid_t> AdoptedChildren(pid_t) { return {}; }

}  // namespace ptyhost
