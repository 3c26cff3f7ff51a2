// A ptyhost session: one program on a new pseudo-terminal, its output relayed
// raw to standard output, control lines from standard input, and at the end the
// teardown of the child's whole terminal session.
#ifndef PTYHOST_SESSION_H_
#define PTYHOST_SESSION_H_

namespace ptyhost {

// The status when the pseudo-terminal and the child could not be created.
constexpr int kExitOsError = 71;

// Installs the stop handlers, starts `argv[0]`, an absolute path, with `argv`
// as its argument vector on a new pseudo-terminal of 28 rows by 100 columns,
// writes the marker line "ZORIVA_PTY_PID <pid>" to standard error, and relays
// until the session ends: a stop, the end of standard input (once every line
// sent before it was handled), a caught signal, the terminal's hang-up, or a
// failure to write standard output. Then terminates the child's process group
// (after the terminal's hang-up, once the child has had up to 500 ms to exit
// by itself: SIGTERM and SIGCONT, SIGHUP to members that ignore SIGTERM, up to
// 3 s of grace while the terminal's output is still relayed, SIGKILL), kills
// what is left of the child's terminal session and awaits it, and returns the
// exit status: the child's own, 128 + N when signal N ended it, 0 when it was
// never waited for, or kExitOsError when it could not be started. Writes no
// message.
int RunSession(char* const argv[]);

}  // namespace ptyhost

#endif  // PTYHOST_SESSION_H_
