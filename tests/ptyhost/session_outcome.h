// How the host ends a ptyhost session, and how a session reports its end:
// the marker line and the exit status. Shared by the end-to-end tests and the
// soak test, so that both key their endings alike.
#ifndef TESTS_PTYHOST_SESSION_OUTCOME_H_
#define TESTS_PTYHOST_SESSION_OUTCOME_H_

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "child_process.h"

namespace ptyhost_test {

inline constexpr char kMarker[] = "ZORIVA_PTY_PID ";
inline const std::string kStopLine = "{\"type\":\"stop\"}\n";

// The child's pid from the marker line, or -1 when there is none.
inline pid_t MarkedPid(const std::string& error) {
  if (!error.starts_with(kMarker) || !error.ends_with("\n")) return -1;
  return static_cast<pid_t>(atoi(error.c_str() + strlen(kMarker)));
}

// The exit status of a process that exited, or minus the signal that ended it.
inline int ExitCode(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return -WTERMSIG(wait_status);
}

// What ends a session: the host's doing (the first six) or the child's.
enum class Ending {
  kStopLine,
  kEndOfInput,
  kSigterm,
  kSigint,
  kSighup,
  kOutputClosed,  // the reader of standard output goes away
  kChildExits,
  kChildIgnoresSigterm,
  kBackgroundProcessLeft,
};

// Does the host's part of `ending` to the running `ptyhost`: nothing for the
// endings that are the child's doing.
inline void EndSession(testing_support::ChildProcess& ptyhost, Ending ending) {
  switch (ending) {
    case Ending::kStopLine:
      ptyhost.Write(kStopLine);
      break;
    case Ending::kEndOfInput:
      ptyhost.CloseInput();
      break;
    case Ending::kSigterm:
      ptyhost.Signal(SIGTERM);
      break;
    case Ending::kSigint:
      ptyhost.Signal(SIGINT);
      break;
    case Ending::kSighup:
      ptyhost.Signal(SIGHUP);
      break;
    case Ending::kOutputClosed:
      ptyhost.CloseOutput();
      break;
    case Ending::kChildExits:
    case Ending::kChildIgnoresSigterm:
    case Ending::kBackgroundProcessLeft:
      break;
  }
}

}  // namespace ptyhost_test

#endif  // TESTS_PTYHOST_SESSION_OUTCOME_H_
