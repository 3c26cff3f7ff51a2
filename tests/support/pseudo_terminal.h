// A pseudo-terminal for tests that give a program a terminal as one of its
// standard streams. The build picks the file for the header that declares
// openpty: pseudo_terminal_linux.cc (<pty.h>) or pseudo_terminal_macos.cc
// (<util.h>).
#ifndef TESTS_SUPPORT_PSEUDO_TERMINAL_H_
#define TESTS_SUPPORT_PSEUDO_TERMINAL_H_

namespace testing_support {

// Opens a new pseudo-terminal with the platform's defaults; both sides are
// close-on-exec. False when none could be opened.
bool OpenPseudoTerminal(int* master, int* terminal);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_PSEUDO_TERMINAL_H_
