/* libproc, the process-table sysctl and getsid as macOS's kernel answers them,
 * over Linux's /proc, so that ptyhost's macOS pieces run here under the Mac's
 * rules. Each rule cites the function of Apple's published kernel source (XNU)
 * or of its libproc wrapper that it models:
 *  - proc_listallpids (libsyscall/wrappers/libproc/libproc.c) is proc_listpids
 *    (bsd/kern/proc_info.c) divided by sizeof(int): every process, the live
 *    ones then the zombies; with no buffer, their number plus 20.
 *  - getsid (bsd/kern/kern_prot.c) looks the pid up with proc_find, which finds
 *    no process that has exited: a zombie gives ESRCH (Linux answers for it).
 *  - sysctl CTL_KERN.KERN_PROC.KERN_PROC_PID (sysctl_prochandle and
 *    fill_user64_externproc, bsd/kern/kern_sysctl.c) walks the live and the
 *    zombie processes with no check of the caller's user, so it describes any
 *    user's process, a zombie with p_stat SZOMB; a pid with no process gives
 *    no entry (a length of 0) and no error. p_sigignore and p_sigcatch are the
 *    process's ignored and caught signals.
 * Linux's own signal numbers are kept: the program and its children run here.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "libproc.h"
#include "proc_stat.h"
#include "sys/sysctl.h"

/* proc_listpids leaves this much room for processes that start meanwhile. */
enum { kListSlack = 20 };

/* A signal mask line of /proc/PID/status ("SigIgn:", "SigCgt:"), bits 1 to 32.
 */
static unsigned int ReadMask(pid_t pid, const char *label) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE *file = fopen(path, "re");
  if (file == NULL) return 0;
  unsigned long long mask = 0;
  while (fgets(line, sizeof line, file) != NULL) {
    if (strncmp(line, label, strlen(label)) == 0) {
      mask = strtoull(line + strlen(label), NULL, 16);
      break;
    }
  }
  fclose(file);
  return (unsigned int)(mask & 0xFFFFFFFFu);
}

static int IsZombie(char state) { return state == 'Z' || state == 'X'; }

int proc_listallpids(void *buffer, int buffersize) {
  DIR *proc = opendir("/proc");
  if (proc == NULL) return -1;
  pid_t *pids = buffer;
  const int room = buffer == NULL ? 0 : buffersize / (int)sizeof(int);
  int count = 0;
  const struct dirent *entry;
  while ((entry = readdir(proc)) != NULL) {
    const pid_t pid = (pid_t)atoi(entry->d_name);
    if (pid <= 0) continue;
    if (buffer == NULL) {
      ++count;
    } else if (count < room) {
      pids[count++] = pid;
    }
  }
  closedir(proc);
  return buffer == NULL ? count + kListSlack : count;
}

pid_t getsid(pid_t pid) {
  struct ProcStat fields;
  if (pid != 0 && ReadProcStat(pid, &fields) && IsZombie(fields.state)) {
    errno = ESRCH;
    return -1;
  }
  return (pid_t)syscall(SYS_getsid, pid);
}

static char MacState(char state) {
  if (IsZombie(state)) return SZOMB;
  if (state == 'T' || state == 't') return SSTOP;
  if (state == 'R') return SRUN;
  return SSLEEP;
}

int sysctl(int *name, unsigned int namelen, void *oldp, size_t *oldlenp,
           void *newp, size_t newlen) {
  (void)newp;
  if (namelen != 4 || name[0] != CTL_KERN || name[1] != KERN_PROC ||
      name[2] != KERN_PROC_PID || newlen != 0 || oldlenp == NULL) {
    errno = ENOTSUP;
    return -1;
  }
  const pid_t pid = name[3];
  struct kinfo_proc entry;
  memset(&entry, 0, sizeof entry);
  struct ProcStat fields;
  if (!ReadProcStat(pid, &fields)) {
    *oldlenp = 0;
    return 0;
  }
  entry.kp_proc.p_pid = pid;
  entry.kp_eproc.e_ppid = fields.parent;
  entry.kp_eproc.e_pgid = fields.group;
  entry.kp_proc.p_stat = MacState(fields.state);
  entry.kp_proc.p_sigignore = ReadMask(pid, "SigIgn:");
  entry.kp_proc.p_sigcatch = ReadMask(pid, "SigCgt:");
  if (oldp == NULL) {
    *oldlenp = sizeof entry;
    return 0;
  }
  if (*oldlenp < sizeof entry) {
    errno = ENOMEM;
    return -1;
  }
  memcpy(oldp, &entry, sizeof entry);
  *oldlenp = sizeof entry;
  return 0;
}
