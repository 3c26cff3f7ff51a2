/* The least a pseudo-terminal relay can do: forkpty the program, write the same
   marker line, and copy the master to standard output and standard input to
   the master as raw bytes, with one poll loop, 32 KiB reads and a non-blocking
   master. It is the floor that ptyhost's throughput and start-up are measured
   against, and the relay beside ptyhost in the keystroke round trip. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

/* Writes all of `bytes`, waiting for room on a non-blocking `fd`. */
static int write_all(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EAGAIN) {
      struct pollfd room = {fd, POLLOUT, 0};
      poll(&room, 1, -1);
      continue;
    }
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
  int input = 0;
  for (;;) {
    struct pollfd readable[2] = {{master, POLLIN, 0}, {input, POLLIN, 0}};
    if (poll(readable, 2, 250) < 0 && errno != EINTR) break;
    if (readable[1].revents) {
      /* Written whole before the master is read again: enough for keystrokes,
         though a paste larger than the terminal's buffers could stall. */
      ssize_t count = read(input, buffer, sizeof buffer);
      if (count <= 0)
        input = -1;
      else if (write_all(master, buffer, (size_t)count) != 0)
        break;
    }
    if (!readable[0].revents) continue;
    ssize_t count = read(master, buffer, sizeof buffer);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (count <= 0 || write_all(1, buffer, (size_t)count) != 0) break;
  }
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
