// Runs a command in a pid namespace of its own, with its own /proc: the demo
// inspects, opens and quits the target's application wherever it runs, so
// beside the tests it must not see the applications they start (nor they its
// own). Where namespaces cannot be made, the command runs as it is.
#include <unistd.h>

#include <cstdio>

#include "private_namespaces.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s COMMAND [ARGUMENT...]\n", argv[0]);
    return 64;
  }
  appwarden_test::IsolateTestProgram();
  execv(argv[1], argv + 1);
  perror(argv[1]);
  return 127;
}
