// The tests' own way to start a program in a session of its own, as a daemon
// does: usage `new_session PROGRAM [ARGUMENT ...]`, PROGRAM looked up along
// PATH. Not every system ships a setsid command, and the call itself is POSIX.
#include <stdio.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
  if (argc < 2) {
    fputs("usage: new_session PROGRAM [ARGUMENT ...]\n", stderr);
    return 2;
  }
  // A process group leader cannot start a session: its child can.
  if (getpgrp() == getpid()) {
    const pid_t child = fork();
    if (child < 0) return 71;
    if (child > 0) return 0;
  }
  if (setsid() < 0) return 71;
  execvp(argv[1], argv + 1);
  perror(argv[1]);
  return 127;
}
