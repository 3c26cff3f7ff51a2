// A small application for tests: copied into a bundle's Contents/MacOS folder
// and started from there, it runs until it is asked to quit with SIGTERM. Told
// by its environment, it records every signal it receives, ignores SIGTERM, or
// writes a report about how it was started (its session, working directory,
// standard streams, whether SIGPIPE is ignored). It also prints a line on
// standard output and standard error, which must never reach the program that
// opened it.
//
//   TEST_APPLICATION_SIGNAL_LOG=<file>  appends one line per signal received
//                                       ("SIGTERM")
//   TEST_APPLICATION_IGNORE_SIGTERM=1   records SIGTERM but keeps running
//   TEST_APPLICATION_REPORT=<file>      written once the signal handlers are
//                                       in place
//   TEST_APPLICATION_ECHO=<text>        copied into the report, to show the
//                                       environment
//   TEST_APPLICATION_THREAD=1           starts a second thread, whose id the
//                                       report gives
//
// SIGUSR2 is the marker: its line is written only after every signal that was
// sent before it, so a test that sends it after an action and sees its line
// knows the log then holds everything the action sent.
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t quit_requested = 0;
volatile sig_atomic_t marker_received = 0;
volatile pid_t second_thread = 0;
int signal_log_fd = -1;
bool ignore_sigterm = false;

struct Recorded {
  int number;
  const char* line;
};
constexpr Recorded kRecordedSignals[] = {
    {SIGTERM, "SIGTERM\n"}, {SIGHUP, "SIGHUP\n"},   {SIGINT, "SIGINT\n"},
    {SIGQUIT, "SIGQUIT\n"}, {SIGUSR1, "SIGUSR1\n"}, {SIGUSR2, "SIGUSR2\n"},
    {SIGALRM, "SIGALRM\n"}, {SIGCONT, "SIGCONT\n"},
};

void WriteLine(const char* line) {
  if (signal_log_fd < 0) return;
  const ssize_t ignored = write(signal_log_fd, line, strlen(line));
  (void)ignored;
}

void OnSignal(int number) {
  if (number == SIGUSR2) {
    marker_received = 1;  // written by the main loop, after what came before
    return;
  }
  for (const Recorded& recorded : kRecordedSignals) {
    if (recorded.number == number) WriteLine(recorded.line);
  }
  if (number == SIGTERM && !ignore_sigterm) quit_requested = 1;
}

bool AnyRecordedIn(const sigset_t& set) {
  for (const Recorded& recorded : kRecordedSignals) {
    if (sigismember(&set, recorded.number) == 1) return true;
  }
  return false;
}

// Where descriptor `fd` leads, as its /proc link says.
void DescribeDescriptor(FILE* out, const char* name, int fd) {
  char link[64], target[PATH_MAX] = "";
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length >= 0) target[length] = '\0';
  fprintf(out, "%s=%s\n", name, length >= 0 ? target : "closed");
}

void* SecondThread(void*) {
  second_thread = gettid();
  for (;;) pause();
}

// Written to a temporary name and renamed, so that a reader never sees half a
// report.
void WriteReport(const char* path, const char* argv0) {
  char temporary[PATH_MAX];
  snprintf(temporary, sizeof temporary, "%s.partial", path);
  FILE* out = fopen(temporary, "w");
  if (out == nullptr) return;
  char cwd[PATH_MAX] = "";
  if (getcwd(cwd, sizeof cwd) == nullptr) strcpy(cwd, "?");
  const char* echo = getenv("TEST_APPLICATION_ECHO");
  fprintf(out, "pid=%d\nsid=%d\npgid=%d\ncwd=%s\nargv0=%s\necho=%s\n", getpid(),
          getsid(0), getpgid(0), cwd, argv0, echo != nullptr ? echo : "");
  DescribeDescriptor(out, "stdin", 0);
  DescribeDescriptor(out, "stdout", 1);
  DescribeDescriptor(out, "stderr", 2);
  fprintf(out, "thread=%d\n", second_thread);
  struct sigaction sigpipe = {};
  sigaction(SIGPIPE, nullptr, &sigpipe);
  fprintf(out, "sigpipe=%s\n",
          sigpipe.sa_handler == SIG_IGN ? "ignored" : "default");
  fclose(out);
  rename(temporary, path);
}

}  // namespace

int main(int, char** argv) {
  if (const char* path = getenv("TEST_APPLICATION_SIGNAL_LOG")) {
    signal_log_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  const char* ignore = getenv("TEST_APPLICATION_IGNORE_SIGTERM");
  ignore_sigterm = ignore != nullptr && strcmp(ignore, "1") == 0;

  // The signals stay blocked except inside sigsuspend, so none slips in between
  // the test of the flag and the wait.
  sigset_t recorded, previous;
  sigemptyset(&recorded);
  for (const Recorded& entry : kRecordedSignals)
    sigaddset(&recorded, entry.number);
  sigprocmask(SIG_BLOCK, &recorded, &previous);
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const Recorded& entry : kRecordedSignals)
    sigaction(entry.number, &action, nullptr);

  // Started with the signals blocked, so that the second thread never takes
  // one.
  if (const char* thread = getenv("TEST_APPLICATION_THREAD");
      thread && strcmp(thread, "1") == 0) {
    pthread_t id;
    pthread_create(&id, nullptr, SecondThread, nullptr);
    while (second_thread == 0) usleep(1000);
  }
  if (const char* path = getenv("TEST_APPLICATION_REPORT"))
    WriteReport(path, argv[0]);
  printf("test application: hello on standard output\n");
  fflush(stdout);
  fprintf(stderr, "test application: hello on standard error\n");

  sigset_t waiting = previous;
  for (const Recorded& entry : kRecordedSignals)
    sigdelset(&waiting, entry.number);
  while (!quit_requested) {
    sigsuspend(&waiting);
    if (marker_received) {
      // A signal sent before the marker is pending now unless it was handled
      // already: the kernel may pick the marker first, so the rest are taken
      // before its line is written.
      sigset_t pending;
      while (sigpending(&pending) == 0 && AnyRecordedIn(pending))
        sigsuspend(&waiting);
      marker_received = 0;
      WriteLine("SIGUSR2\n");
    }
  }
  return 0;
}
