/* What the stand-ins of macOS's process calls read of a process on Linux: its
 * state and start time, from /proc/PID/stat. */
#ifndef TESTS_MACOS_RULES_PROC_STAT_H_
#define TESTS_MACOS_RULES_PROC_STAT_H_

#include <stdio.h>
#include <string.h>
#include <sys/types.h>

/* Reads the state (R, S, Z, ...) and the start time in clock ticks after boot
 * of process `pid`; 0 when there is no such process. The command name may hold
 * spaces and parentheses: it ends at the last ")", and the start time is the
 * 22nd field, the 20th after it. */
static inline int ReadProcStat(pid_t pid, char *state,
                               unsigned long long *start_ticks) {
  char path[64], text[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE *file = fopen(path, "re");
  if (file == NULL) return 0;
  const size_t length = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[length] = '\0';
  const char *end = strrchr(text, ')');
  return end != NULL &&
         sscanf(end + 1,
                " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d "
                "%*d %*d %*d %*d %llu",
                state, start_ticks) == 2;
}

/* True when process `pid` has exited: gone, or a zombie. */
static inline int ProcessHasExited(pid_t pid) {
  char state;
  unsigned long long start_ticks;
  return !ReadProcStat(pid, &state, &start_ticks) || state == 'Z' ||
         state == 'X';
}

#endif /* TESTS_MACOS_RULES_PROC_STAT_H_ */
