// A pseudo-terminal for tests that give a program a terminal as one of its
// standard streams, opened with the POSIX calls that both systems have.
#ifndef TESTS_SUPPORT_OPEN_PSEUDO_TERMINAL_H_
#define TESTS_SUPPORT_OPEN_PSEUDO_TERMINAL_H_

namespace testing_support {

// Opens a new pseudo-terminal: its master side and the terminal itself, both
// close-on-exec, neither made the caller's controlling terminal. False when
// none could be opened.
bool OpenPseudoTerminal(int* master, int* terminal);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_OPEN_PSEUDO_TERMINAL_H_
