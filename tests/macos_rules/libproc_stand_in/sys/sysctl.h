/* A stand-in for macOS's <sys/sysctl.h> on Linux: the one query of the process
 * table that ptyhost's macOS pieces make (CTL_KERN, KERN_PROC, KERN_PROC_PID)
 * and the fields of its entry that they read, with the names and types of
 * Apple's header. libproc_stand_in.c answers it from /proc. */
#ifndef TESTS_MACOS_RULES_SYS_SYSCTL_H_
#define TESTS_MACOS_RULES_SYS_SYSCTL_H_

#include <stddef.h>
#include <sys/types.h>

/* The values of p_stat, which Apple's header has through <sys/proc.h>. */
#include "sys/proc.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CTL_KERN 1
#define KERN_PROC 14
#define KERN_PROC_PID 1

struct extern_proc {
  pid_t p_pid;
  char p_stat;
  /* The signals the process ignores and catches, bit N-1 for signal N. */
  unsigned int p_sigignore;
  unsigned int p_sigcatch;
};

struct eproc {
  pid_t e_ppid;
  pid_t e_pgid;
};

struct kinfo_proc {
  struct extern_proc kp_proc;
  struct eproc kp_eproc;
};

int sysctl(int *name, unsigned int namelen, void *oldp, size_t *oldlenp,
           void *newp, size_t newlen);

#ifdef __cplusplus
}
#endif

#endif /* TESTS_MACOS_RULES_SYS_SYSCTL_H_ */
