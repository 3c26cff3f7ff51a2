/* The least a pseudo-terminal relay can do: forkpty the program, write the same
   marker line, and copy the master to standard output with one poll loop, 32
   KiB reads and a non-blocking master. Standard input is not read. It is the
   floor that ptyhost's throughput and start-up are measured against. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

static int write_all(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written <= 0) return -1;
    bytes += written;
    length -= (size_t)written;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] != '/') return 64;
  struct winsize size = {28, 100, 0, 0};
  int master = -1;
  pid_t child = forkpty(&master, NULL, NULL, &size);
  if (child < 0) return 71;
  if (child == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  dprintf(2, "ZORIVA_PTY_PID %d\n", child);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  static char buffer[32768];
  for (;;) {
    struct pollfd readable = {master, POLLIN, 0};
    if (poll(&readable, 1, 250) < 0 && errno != EINTR) break;
    ssize_t count = read(master, buffer, sizeof buffer);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (count <= 0 || write_all(1, buffer, (size_t)count) != 0) break;
  }
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
