// Process facts through libproc's PROC_PIDTBSDINFO, which every process has,
// whether or not the system's application services launched it. libproc
// returns 0 and leaves the system call's errno when the kernel refuses
// (proc_pidinfo_internal in XNU's bsd/kern/proc_info.c: ESRCH for no such
// process, EPERM from proc_security_policy).
#include "process_facts.h"

#include <errno.h>
#include <libproc.h>
#include <sys/proc.h>
#include <sys/proc_info.h>

namespace appwarden::platform::macos_layer {
namespace {

constexpr double kMicrosecondsPerSecond = 1e6;

}  // namespace

std::optional<ProcessStart> StartOfProcess(pid_t pid) {
  if (pid <= 0) {
    errno = ESRCH;
    return std::nullopt;
  }
  proc_bsdinfo info;
  errno = 0;
  const int size =
      proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, PROC_PIDTBSDINFO_SIZE);
  if (size != PROC_PIDTBSDINFO_SIZE) {
    // A refusal is told apart; any other failure means no process to see.
    if (errno != EPERM) errno = ESRCH;
    return std::nullopt;
  }
  if (info.pbi_status == SZOMB) {
    errno = ESRCH;
    return std::nullopt;
  }
  return ProcessStart{info.pbi_start_tvsec, info.pbi_start_tvusec};
}

double SecondsSince1970(const ProcessStart& start) {
  return static_cast<double>(start.seconds) +
         static_cast<double>(start.microseconds) / kMicrosecondsPerSecond;
}

}  // namespace appwarden::platform::macos_layer
