/* Puts programs back on disk before their start-up is timed: each named file is
   flushed and its pages dropped from the page cache, so that every program
   compared is read back the same way. The same bytes started at different
   speeds by how their file had come into the page cache (written by the
   linker, copied with cp, or read back from disk; a Linux 6.18 VM), and a
   larger program more so: ptyhost's start-up measured 1.04 to 1.19 times the
   floor relay by that alone. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fdatasync(fd) != 0 ||
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
      perror(argv[i]);
      status = 1;
    }
    if (fd >= 0) close(fd);
  }
  return status;
}
