/* What the stand-ins of macOS's process calls read of a process on Linux: its
 * state, parent, group, session and start time, from /proc/PID/stat. */
#ifndef TESTS_MACOS_RULES_PROC_STAT_H_
#define TESTS_MACOS_RULES_PROC_STAT_H_

#include <stdio.h>
#include <string.h>
#include <sys/types.h>

/* The fields of /proc/PID/stat that the stand-ins use. */
struct ProcStat {
  char state; /* R, S, Z, ... */
  pid_t parent;
  pid_t group;
  pid_t session;
  unsigned long long start_ticks; /* clock ticks after boot */
};

/* Reads the stat file at `path` (/proc/PID/stat, or /proc/PID/task/TID/stat
 * for one thread) into `fields`; 0 when there is no such process or thread.
 * The command name may hold spaces and parentheses: it ends at the last ")",
 * and the start time is the 22nd field, the 20th after it. */
static inline int ReadStatFile(const char *path, struct ProcStat *fields) {
  char text[1024];
  FILE *file = fopen(path, "re");
  if (file == NULL) return 0;
  const size_t length = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[length] = '\0';
  const char *end = strrchr(text, ')');
  int parent, group, session;
  if (end == NULL ||
      sscanf(end + 1,
             " %c %d %d %d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d "
             "%*d %*d %*d %*d %llu",
             &fields->state, &parent, &group, &session,
             &fields->start_ticks) != 5) {
    return 0;
  }
  fields->parent = parent;
  fields->group = group;
  fields->session = session;
  return 1;
}

/* Reads the /proc/PID/stat of process `pid` into `fields`; 0 when there is no
 * such process. */
static inline int ReadProcStat(pid_t pid, struct ProcStat *fields) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  return ReadStatFile(path, fields);
}

/* True when process `pid` has exited: gone, or a zombie. */
static inline int ProcessHasExited(pid_t pid) {
  struct ProcStat fields;
  return !ReadProcStat(pid, &fields) || fields.state == 'Z' ||
         fields.state == 'X';
}

#endif /* TESTS_MACOS_RULES_PROC_STAT_H_ */
