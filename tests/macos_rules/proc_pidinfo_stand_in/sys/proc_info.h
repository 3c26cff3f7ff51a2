/* A stand-in for macOS's <sys/proc_info.h> on Linux: the PROC_PIDTBSDINFO and
 * PROC_PIDTASKINFO flavors and the fields of their answers that appwarden and
 * ptyhost read, with the values of Apple's header. */
#ifndef TESTS_MACOS_RULES_SYS_PROC_INFO_H_
#define TESTS_MACOS_RULES_SYS_PROC_INFO_H_

#include <stdint.h>

#define PROC_PIDTBSDINFO 3

struct proc_bsdinfo {
  uint32_t pbi_flags;
  uint32_t pbi_status; /* SIDL, SRUN, SSLEEP, SSTOP, SZOMB */
  uint32_t pbi_xstatus;
  uint32_t pbi_pid;
  uint32_t pbi_ppid;
  uint32_t pbi_uid;
  uint32_t pbi_gid;
  uint64_t pbi_start_tvsec; /* when the process started, since 1970 */
  uint64_t pbi_start_tvusec;
};

#define PROC_PIDTBSDINFO_SIZE ((int)sizeof(struct proc_bsdinfo))

#define PROC_PIDTASKINFO 4

struct proc_taskinfo {
  int32_t pti_threadnum;  /* threads of the task */
  int32_t pti_numrunning; /* of them, running or on a run queue */
};

#define PROC_PIDTASKINFO_SIZE ((int)sizeof(struct proc_taskinfo))

#endif /* TESTS_MACOS_RULES_SYS_PROC_INFO_H_ */
