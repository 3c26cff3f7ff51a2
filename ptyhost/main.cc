// ptyhost: runs one program on a new pseudo-terminal for the host application.
// The program's output goes raw to standard output, JSON control lines on
// standard input resize the terminal, type into it or stop it, and standard
// error carries one marker line with the child's process id. The exit status is
// the child's.
#include "session.h"

namespace {

constexpr int kExitUsage = 64;

}  // namespace

int main(int argc, char** argv) {
  // The program is named by an absolute path: there is no search along a path
  // list.
  if (argc < 2 || argv[1][0] != '/') return kExitUsage;
  return ptyhost::RunSession(argv + 1);
}
