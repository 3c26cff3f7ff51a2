// The stop flag and its signal handler.
#include "stop_flag.h"

#include <initializer_list>

namespace ptyhost {

volatile std::sig_atomic_t stopping = 0;

void stop(int signal_number) { stopping = signal_number; }

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = stop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    sigaction(signal_number, &action, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
  // Inherited as ignored, SIGCHLD would have the system reap the child and
  // lose its status; inherited as blocked, a stop signal would never arrive.
  signal(SIGCHLD, SIG_DFL);
  sigset_t handled;
  sigemptyset(&handled);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) {
    sigaddset(&handled, signal_number);
  }
  sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

}  // namespace ptyhost
