/* The least a program can do to answer like appwarden: start, write one JSON
   line, exit. Statically linked, it is the floor that an inspection's
   whole-process time is measured against. */
#include <unistd.h>

int main(void) {
  static const char kLine[] = "{\"format\":1,\"ok\":false}\n";
  return write(STDOUT_FILENO, kLine, sizeof kLine - 1) == sizeof kLine - 1 ? 0
                                                                           : 1;
}
