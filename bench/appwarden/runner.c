/* clang-format off */
/* Runs one command for the benchmarks of appwarden, in one of two modes:
     appwarden_bench_runner reap COMMAND...    runs COMMAND as a child subreaper, so that
         applications opened by appwarden (which exits at once) are adopted and reaped
         here rather than left to an init that may not reap them; exits with COMMAND's
         status once it and every adopted process have ended.
     appwarden_bench_runner maxrss COMMAND...  runs COMMAND, discards its output, and
         prints its peak resident set in KiB. */
/* clang-format on */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "reap") == 0) return Reap(argv + 2);
  if (argc >= 3 && strcmp(argv[1], "maxrss") == 0) return MaxRss(argv + 2);
  fprintf(stderr, "usage: %s reap|maxrss COMMAND...\n", argv[0]);
  return 2;
}
