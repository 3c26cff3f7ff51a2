/* clang-format off */
/* Runs one command for the benchmarks of appwarden, in one of two modes:
     appwarden_bench_runner reap COMMAND...    runs COMMAND as a child subreaper, so that
         applications opened by appwarden (which exits at once) are adopted and reaped
         here rather than left to an init that may not reap them; exits with COMMAND's
         status once it and every adopted process have ended.
     appwarden_bench_runner maxrss COMMAND...  runs COMMAND, discards its output, and
         prints its peak resident set in KiB.
     appwarden_bench_runner alternate ROUNDS NAME=COMMAND_LINE...  runs each command
         line (split at spaces; the program by its path) once per round, each round
         starting with the next one, output discarded, and prints
         "NAME MEDIAN_MICROSECONDS" per command: the wall time from before
         posix_spawn to after the wait. */
/* clang-format on */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static pid_t Start(char** argv, int quiet) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (quiet) {
      const int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, STDOUT_FILENO);
    }
    execvp(argv[0], argv);
    _exit(127);
  }
  return pid;
}

static int Reap(char** argv) {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 125;
  const pid_t command = Start(argv, 0);
  if (command < 0) return 125;
  int command_status = 0;
  for (;;) {
    int status;
    const pid_t pid = wait(&status);
    if (pid < 0 && errno == EINTR) continue;
    if (pid < 0) break; /* ECHILD: nothing left to reap */
    if (pid == command) command_status = status;
  }
  return WIFEXITED(command_status) ? WEXITSTATUS(command_status) : 125;
}

static int MaxRss(char** argv) {
  const pid_t command = Start(argv, 1);
  if (command < 0) return 125;
  int status;
  struct rusage usage;
  while (wait4(command, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 125;
  }
  printf("%ld\n", usage.ru_maxrss);
  return 0;
}

static int CompareDoubles(const void* a, const void* b) {
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return (x > y) - (x < y);
}

/* "NAME=a b c" into its name and a NULL-ended argument vector, in place. */
static char** SplitCommand(char* spec, char** name) {
  char* equals = strchr(spec, '=');
  if (equals == NULL) return NULL;
  *equals = '\0';
  *name = spec;
  char** words = calloc(strlen(equals + 1) / 2 + 2, sizeof *words);
  size_t count = 0;
  for (char* word = strtok(equals + 1, " "); word != NULL;
       word = strtok(NULL, " "))
    words[count++] = word;
  return count > 0 ? words : NULL;
}

static int Alternate(int rounds, int count, char** specs) {
  if (rounds <= 0 || count <= 0) return 2;
  char** names = calloc((size_t)count, sizeof *names);
  char*** commands = calloc((size_t)count, sizeof *commands);
  double* times = calloc((size_t)rounds * (size_t)count, sizeof *times);
  for (int i = 0; i < count; ++i) {
    commands[i] = SplitCommand(specs[i], &names[i]);
    if (commands[i] == NULL) return 2;
  }
  /* posix_spawn, as a host application starts a program: a fork of this process
     would add the copy of its memory map and its copy-on-write faults to every
     command alike, a constant that pulls every ratio towards 1. */
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY,
                                   0);
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < count; ++k) {
      const int i = (round + k) % count;
      struct timespec start, end;
      clock_gettime(CLOCK_MONOTONIC, &start);
      pid_t pid = -1;
      if (posix_spawn(&pid, commands[i][0], &quiet, NULL, commands[i],
                      environ) != 0)
        return 125;
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      clock_gettime(CLOCK_MONOTONIC, &end);
      times[(size_t)i * (size_t)rounds + (size_t)round] =
          (double)(end.tv_sec - start.tv_sec) * 1e6 +
          (double)(end.tv_nsec - start.tv_nsec) / 1e3;
    }
  }
  for (int i = 0; i < count; ++i) {
    double* these = times + (size_t)i * (size_t)rounds;
    qsort(these, (size_t)rounds, sizeof *these, CompareDoubles);
    const double median = rounds % 2
                              ? these[rounds / 2]
                              : (these[rounds / 2 - 1] + these[rounds / 2]) / 2;
    printf("%s %.1f\n", names[i], median);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "reap") == 0) return Reap(argv + 2);
  if (argc >= 3 && strcmp(argv[1], "maxrss") == 0) return MaxRss(argv + 2);
  if (argc >= 4 && strcmp(argv[1], "alternate") == 0)
    return Alternate(atoi(argv[2]), argc - 3, argv + 3);
  fprintf(stderr,
          "usage: %s reap|maxrss COMMAND... | alternate ROUNDS "
          "NAME=COMMAND_LINE...\n",
          argv[0]);
  return 2;
}
