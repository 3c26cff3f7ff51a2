// The session's stop flag and the signal handler that sets it. Nothing else
// runs in signal context: the relay loop and the writes test the flag and do
// the work.
#ifndef PTYHOST_STOP_FLAG_H_
#define PTYHOST_STOP_FLAG_H_

#include <csignal>

namespace ptyhost {

// Nonzero once the session is to end: the number of a caught signal, or 1 when
// a control line asked for the end. Only whether it is zero matters; it is
// never reset.
extern volatile std::sig_atomic_t stopping;

// The handler of SIGTERM, SIGINT and SIGHUP: stores the signal number into
// `stopping`.
void stop(int signal_number);

// Catches SIGTERM, SIGINT and SIGHUP with `stop`, without SA_RESTART so that a
// blocked poll, read or write returns EINTR and the flag is seen at once;
// ignores SIGPIPE so that a vanished reader of standard output shows up as
// EPIPE. Whatever the parent left behind, SIGCHLD gets its default action and
// these signals and SIGCHLD are unblocked.
void InstallStopHandlers();

}  // namespace ptyhost

#endif  // PTYHOST_STOP_FLAG_H_
