// The session: start-up, the relay loop that serves the master before standard
// input, the writes of typed input that keep relaying while the terminal is
// full, and the teardown that ends the child's whole process group.
#include "session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#if defined(__APPLE__)
#include <util.h>  // forkpty
#else
#include <pty.h>  // forkpty
#endif
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "control_channel.h"
#include "standard_streams.h"
#include "stop_flag.h"
#include "terminal.h"
#include "write_bytes.h"

namespace ptyhost {
namespace {

constexpr unsigned short kInitialRows = 28;
constexpr unsigned short kInitialColumns = 100;
constexpr size_t kRelayBufferSize = 32768;
// Paces the detection of the child's exit while the terminal is quiet.
constexpr int kPollTimeoutMs = 250;
constexpr int kGraceAttempts = 60;
constexpr useconds_t kGraceStepUs = 50000;
constexpr int kExitExecFailed = 127;
constexpr int kSignalExitBase = 128;

// A descriptor closed when its owner lets it go: the master side of the
// pseudo-terminal, or an end of the pipe that reports the child's exec.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { Close(); }

  int* Address() { return &fd_; }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Blocks SIGTERM, SIGINT and SIGHUP while it lives and then restores the mask
// it found, which is also the mask the child is to run with.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      sigaddset(&stop_signals, signal_number);
    }
    sigprocmask(SIG_BLOCK, &stop_signals, &original_);
  }
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;
  ~StopSignalsBlocked() { sigprocmask(SIG_SETMASK, &original_, nullptr); }

  const sigset_t& original() const { return original_; }

 private:
  sigset_t original_;
};

// Waits until nobody holds the writing end of the pipe whose reading end is
// `fd` any longer. Nothing is ever written into it.
void WaitForEndOfFile(int fd) {
  char byte;
  while (read(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

// The exit status that reports a raw wait status: the child's own, or 128 + N.
int ExitStatusOf(int wait_status) {
  if (WIFSIGNALED(wait_status)) return kSignalExitBase + WTERMSIG(wait_status);
  return WEXITSTATUS(wait_status);
}

class Session final : public Terminal {
 public:
  explicit Session(char* const argv[]) : argv_(argv) {}

  // Creates the pseudo-terminal with the child on it. False when that failed.
  bool Start();
  // Relays until the session ends, then tears it down. Returns the exit status.
  int Run();

  bool WriteInput(std::string_view bytes) override;
  void ApplyWindowSize(uint16_t rows, uint16_t columns) override;
  void SignalChildGroup(int signal_number) override;

 private:
  void RelayLoop();
  // Reads one chunk of standard input into the control channel.
  ChannelOutcome ReceiveControlInput();
  // While typed input waits for room in the terminal: relays the terminal's
  // output, so that a child that echoes what it reads keeps reading. False
  // gives the write up.
  bool RelayWhileInputWaits();
  void ReapIfExited();
  int TearDown();

  char* const* argv_;
  winsize window_ = {kInitialRows, kInitialColumns, 0, 0};
  OwnedFd master_;
  pid_t child_ = -1;
  int wait_status_ = 0;
  bool reaped_ = false;
  // Serves each read of the master and of standard input; the uses never
  // overlap.
  std::array<char, kRelayBufferSize> relay_buffer_;
  ControlChannel channel_{*this, stopping};
};

bool Session::Start() {
  // Until the child has reset its handlers, a stop signal would only run its
  // inherited copy of `stop`; until it leads its own group, signals to the
  // group reach nobody and closing the master breaks its terminal set-up. So
  // the stop signals stay blocked meanwhile, and ptyhost goes on once the
  // child is ready to execute its program: it closes its end of the pipe
  // then, and ptyhost reads the end of file. (The pipe is close-on-exec so
  // that no program ever holds it.)
  int exec_pipe[2];
  // pipe and then FD_CLOEXEC, since not every platform has pipe2; ptyhost has
  // one thread, so no other fork can come in between.
  if (pipe(exec_pipe) != 0) return false;
  OwnedFd exec_read(exec_pipe[0]);
  OwnedFd exec_write(exec_pipe[1]);
  if (fcntl(exec_pipe[0], F_SETFD, FD_CLOEXEC) != 0 ||
      fcntl(exec_pipe[1], F_SETFD, FD_CLOEXEC) != 0) {
    return false;
  }
  const StopSignalsBlocked blocked;
  child_ = forkpty(master_.Address(), nullptr, nullptr, &window_);
  if (child_ < 0) return false;
  if (child_ == 0) {
    // Only the reset and the exec run here: the child is a copy of this
    // process. A stop signal that came since the fork is delivered when the
    // mask is restored, at its default action.
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
      signal(signal_number, SIG_DFL);
    }
    sigprocmask(SIG_SETMASK, &blocked.original(), nullptr);
    // Closed before the exec rather than by it: ptyhost need not wait while
    // the program loads.
    exec_write.Close();
    execv(argv_[0], argv_);
    _exit(kExitExecFailed);
  }
  exec_write.Close();
  WaitForEndOfFile(exec_read.get());
  dprintf(STDERR_FILENO, "ZORIVA_PTY_PID %d\n", child_);
  fcntl(master_.get(), F_SETFL, fcntl(master_.get(), F_GETFL) | O_NONBLOCK);
  return true;
}

int Session::Run() {
  RelayLoop();
  return TearDown();
}

void Session::RelayLoop() {
  while (stopping == 0) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {master_.get(), POLLIN, 0}};
    if (poll(fds, 2, kPollTimeoutMs) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    const short input_events = fds[0].revents;
    const short master_events = fds[1].revents;

    if (master_events & POLLIN) {
      const ssize_t count =
          read(master_.get(), relay_buffer_.data(), relay_buffer_.size());
      // Nothing to read after all: this iteration ends without looking further.
      if (count < 0 && errno == EAGAIN) continue;
      if (count <= 0) return;
      if (!writeBytes(STDOUT_FILENO, relay_buffer_.data(),
                      static_cast<size_t>(count))) {
        return;
      }
    }
    if ((input_events & POLLIN) &&
        ReceiveControlInput() == ChannelOutcome::kEndSession) {
      return;
    }
    // A descriptor that is not open (POLLNVAL) will never yield anything
    // either; left in the poll, it would make every call return at once.
    constexpr short kEnded = POLLERR | POLLHUP | POLLNVAL;
    if (input_events & kEnded) return;
    // A hang-up that comes with data is acted on once the data has been read.
    const bool master_hung_up =
        (master_events & kEnded) && !(master_events & POLLIN);
    if (master_hung_up) return;
    // The child's exit does not end the loop: others may still write to the
    // terminal.
    ReapIfExited();
  }
}

ChannelOutcome Session::ReceiveControlInput() {
  const ssize_t count =
      read(STDIN_FILENO, relay_buffer_.data(), relay_buffer_.size());
  if (count <= 0) return ChannelOutcome::kEndSession;
  return channel_.Receive(
      std::string_view(relay_buffer_.data(), static_cast<size_t>(count)));
}

bool Session::WriteInput(std::string_view bytes) {
  return writeBytes(master_.get(), bytes.data(), bytes.size(),
                    [this] { return RelayWhileInputWaits(); });
}

bool Session::RelayWhileInputWaits() {
  pollfd master = {master_.get(), POLLIN | POLLOUT, 0};
  // A timeout or a signal: the write is retried, and gives up if the session is
  // stopping.
  if (poll(&master, 1, kWritableWaitMs) <= 0) return true;
  if (master.revents & POLLIN) {
    const ssize_t count =
        read(master_.get(), relay_buffer_.data(), relay_buffer_.size());
    if (count > 0) {
      return writeBytes(STDOUT_FILENO, relay_buffer_.data(),
                        static_cast<size_t>(count));
    }
    return count < 0 && (errno == EAGAIN || errno == EINTR);
  }
  // Hung up without data: nobody will ever take the rest of the input.
  return (master.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

void Session::ApplyWindowSize(uint16_t rows, uint16_t columns) {
  window_.ws_row = rows;
  window_.ws_col = columns;
  ioctl(master_.get(), TIOCSWINSZ, &window_);
}

void Session::SignalChildGroup(int signal_number) {
  kill(-child_, signal_number);
}

void Session::ReapIfExited() {
  if (reaped_) return;
  int status = 0;
  if (waitpid(child_, &status, WNOHANG) == child_) {
    wait_status_ = status;
    reaped_ = true;
  }
}

int Session::TearDown() {
  SignalChildGroup(SIGTERM);
  for (int attempt = 0; attempt < kGraceAttempts; ++attempt) {
    // Reaped before the probe, so that a child that has exited does not keep
    // its group alive as a zombie.
    ReapIfExited();
    if (kill(-child_, 0) < 0 && errno == ESRCH) break;
    usleep(kGraceStepUs);
  }
  SignalChildGroup(SIGKILL);
  master_.Close();
  if (!reaped_) {
    // A signal that arrives during this wait must not turn the child's status
    // into 0.
    int status = 0;
    pid_t result;
    do {
      result = waitpid(child_, &status, 0);
    } while (result < 0 && errno == EINTR);
    if (result == child_) wait_status_ = status;
  }
  return ExitStatusOf(wait_status_);
}

}  // namespace

int RunSession(char* const argv[]) {
  if (!ReserveStandardDescriptors()) return kExitOsError;
  InstallStopHandlers();
  Session session(argv);
  if (!session.Start()) return kExitOsError;
  return session.Run();
}

}  // namespace ptyhost
