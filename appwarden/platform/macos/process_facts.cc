// Process facts through libproc's PROC_PIDTBSDINFO, which every process has,
// whether or not the system's application services launched it.
#include "process_facts.h"

#include <libproc.h>
#include <sys/proc.h>
#include <sys/proc_info.h>

namespace appwarden::platform::macos_layer {
namespace {

constexpr double kMicrosecondsPerSecond = 1e6;

}  // namespace

std::optional<ProcessStart> StartOfProcess(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  proc_bsdinfo info;
  const int size =
      proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, PROC_PIDTBSDINFO_SIZE);
  if (size != PROC_PIDTBSDINFO_SIZE || info.pbi_status == SZOMB) {
    return std::nullopt;
  }
  return ProcessStart{info.pbi_start_tvsec, info.pbi_start_tvusec};
}

double SecondsSince1970(const ProcessStart& start) {
  return static_cast<double>(start.seconds) +
         static_cast<double>(start.microseconds) / kMicrosecondsPerSecond;
}

}  // namespace appwarden::platform::macos_layer
