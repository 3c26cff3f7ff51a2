/* A stand-in for macOS's <libproc.h> on Linux, declaring only what appwarden's
 * process facts and ptyhost's macOS pieces call. proc_pidinfo_stand_in.c
 * implements proc_pidinfo, and libproc_stand_in.c proc_listallpids, over /proc
 * with the rules of macOS's kernel. */
#ifndef TESTS_MACOS_RULES_PROC_PIDINFO_LIBPROC_H_
#define TESTS_MACOS_RULES_PROC_PIDINFO_LIBPROC_H_

#include <stdint.h>

#include "sys/proc_info.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills `buffer` with the ids of all processes, zombies included, and returns
 * how many; with no buffer, returns their number plus 20. */
int proc_listallpids(void *buffer, int buffersize);

/* Fills `buffer` with what `flavor` asks of process `pid` and returns the
 * bytes written; 0 with errno set when the kernel refuses. */
int proc_pidinfo(int pid, int flavor, uint64_t arg, void *buffer,
                 int buffersize);

/* Not Apple's: makes the stand-in answer as the kernel answers a caller in a
 * sandbox whose profile denies process information (EPERM for every process
 * but the caller's own), or as it answers any caller again. */
void proc_pidinfo_stand_in_sandbox(int sandboxed);

#ifdef __cplusplus
}
#endif

#endif /* TESTS_MACOS_RULES_PROC_PIDINFO_LIBPROC_H_ */
