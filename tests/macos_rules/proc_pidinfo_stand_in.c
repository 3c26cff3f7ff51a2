/* proc_pidinfo(PROC_PIDTBSDINFO) and proc_pidinfo(PROC_PIDTASKINFO) as
 * macOS's kernel answers them, over Linux's /proc, so that appwarden's process
 * facts and ptyhost's macOS pieces run here under the Mac's rules. Each rule
 * cites the function of Apple's published kernel source (XNU) or of its
 * libproc wrapper that it models:
 *  - proc_pidinfo (libsyscall/wrappers/libproc/libproc.c) returns 0 when the
 *    system call fails, leaving its errno.
 *  - proc_pidinfo (bsd/kern/proc_info.c), in this order: another flavor is
 *    EINVAL, a buffer smaller than the flavor's size ENOMEM; then the process
 *    is looked up, before any permission is checked. proc_find finds live
 *    processes only; for PROC_PIDTBSDINFO a zombie is found too
 *    (proc_find_zombref) only when `arg` is not 0, and is then described with
 *    pbi_status SZOMB. A pid with no process found gives ESRCH, whoever asks.
 *  - proc_security_policy (bsd/kern/proc_info.c), for the process found, asks
 *    for both flavors that the caller be the process's user or root
 *    (CHECK_SAME_USER), else EPERM; its MAC check (mac_proc_check_proc_info)
 *    refuses with EPERM too, which is what a caller in a sandbox meets:
 *    proc_pidinfo_stand_in_sandbox turns that on.
 *  - proc_pidbsdinfo fills pbi_start_tvsec and pbi_start_tvusec from the
 *    process's start time; here the boot time ("btime" of /proc/stat) plus
 *    the start time of /proc/PID/stat in clock ticks.
 *  - proc_pidtaskinfo is fill_taskprocinfo (osfmk/kern/bsd_kern.c), which
 *    counts the task's threads, and as running those whose state holds TH_RUN
 *    (running or on a run queue): here the threads of /proc/PID/task, and as
 *    running those in state "R". */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libproc.h"
#include "proc_stat.h"
#include "sys/proc.h"

static int sandboxed;

void proc_pidinfo_stand_in_sandbox(int on) { sandboxed = on; }

static long long BootTime(void) {
  FILE *file = fopen("/proc/stat", "re");
  if (file == NULL) return -1;
  char line[256];
  long long boot_time = -1;
  while (fgets(line, sizeof line, file) != NULL) {
    if (sscanf(line, "btime %lld", &boot_time) == 1) break;
  }
  fclose(file);
  return boot_time;
}

/* proc_find, or proc_find_zombref when zombies are looked for: the process's
 * fields and owner, or 0 when none is found. */
static int FindProcess(int pid, int find_zombies, struct ProcStat *fields,
                       uid_t *owner) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d", pid);
  struct stat status;
  if (pid <= 0 || stat(path, &status) != 0 || !ReadProcStat(pid, fields)) {
    return 0;
  }
  const int zombie = fields->state == 'Z' || fields->state == 'X';
  if (zombie && !find_zombies) return 0;
  *owner = status.st_uid;
  return 1;
}

/* proc_pidbsdinfo: the process's status, owner and start time. */
static int DescribeProcess(int pid, const struct ProcStat *fields, uid_t owner,
                           void *buffer) {
  const long long boot_time = BootTime();
  if (boot_time < 0) {
    errno = ESRCH;
    return 0;
  }
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  struct proc_bsdinfo info;
  memset(&info, 0, sizeof info);
  info.pbi_pid = (uint32_t)pid;
  info.pbi_uid = owner;
  info.pbi_status = fields->state == 'Z' || fields->state == 'X' ? SZOMB
                    : fields->state == 'T'                       ? SSTOP
                    : fields->state == 'R'                       ? SRUN
                                                                 : SSLEEP;
  info.pbi_start_tvsec =
      (uint64_t)boot_time +
      fields->start_ticks / (unsigned long long)ticks_per_second;
  info.pbi_start_tvusec =
      (fields->start_ticks % (unsigned long long)ticks_per_second) *
      1000000ULL / (unsigned long long)ticks_per_second;
  memcpy(buffer, &info, sizeof info);
  return PROC_PIDTBSDINFO_SIZE;
}

/* proc_pidtaskinfo: the task's threads, and how many of them run or wait
 * only for a processor. */
static int DescribeTask(int pid, void *buffer) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/task", pid);
  DIR *threads = opendir(path);
  if (threads == NULL) {
    errno = ESRCH;
    return 0;
  }
  struct proc_taskinfo info;
  memset(&info, 0, sizeof info);
  const struct dirent *entry;
  while ((entry = readdir(threads)) != NULL) {
    char stat_path[320];
    struct ProcStat fields;
    if (entry->d_name[0] == '.') continue;
    snprintf(stat_path, sizeof stat_path, "/proc/%d/task/%s/stat", pid,
             entry->d_name);
    /* A thread that has ended meanwhile is not counted. */
    if (!ReadStatFile(stat_path, &fields)) continue;
    ++info.pti_threadnum;
    if (fields.state == 'R') ++info.pti_numrunning;
  }
  closedir(threads);
  memcpy(buffer, &info, sizeof info);
  return PROC_PIDTASKINFO_SIZE;
}

int proc_pidinfo(int pid, int flavor, uint64_t arg, void *buffer,
                 int buffersize) {
  int size;
  if (flavor == PROC_PIDTBSDINFO) {
    size = PROC_PIDTBSDINFO_SIZE;
  } else if (flavor == PROC_PIDTASKINFO) {
    size = PROC_PIDTASKINFO_SIZE;
  } else {
    errno = EINVAL;
    return 0;
  }
  if (buffersize < size) {
    errno = ENOMEM;
    return 0;
  }
  struct ProcStat fields;
  uid_t owner;
  if (!FindProcess(pid, flavor == PROC_PIDTBSDINFO && arg != 0, &fields,
                   &owner)) {
    errno = ESRCH;
    return 0;
  }
  if ((sandboxed && pid != getpid()) ||
      (geteuid() != 0 && owner != geteuid())) {
    errno = EPERM;
    return 0;
  }
  return flavor == PROC_PIDTBSDINFO
             ? DescribeProcess(pid, &fields, owner, buffer)
             : DescribeTask(pid, buffer);
}
