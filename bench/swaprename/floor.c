/* The least a program can do to exchange two entries: one renameat2 call,
   nothing else. It is the floor that swaprename's start-up and run time are
   measured against. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  return renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) == 0
             ? 0
             : 3;
}
