// The session: start-up, the relay loop that serves the master before standard
// input, the writes of typed input that keep relaying while the terminal is
// full, and the teardown that relays the child's last output and leaves no
// process of its terminal session behind.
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

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <string_view>

#include "control_channel.h"
#include "session_members.h"
#include "standard_streams.h"
#include "stop_flag.h"
#include "terminal.h"
#include "write_bytes.h"
#include "write_if_room.h"

namespace ptyhost {
namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

constexpr unsigned short kInitialRows = 28;
constexpr unsigned short kInitialColumns = 100;
constexpr size_t kRelayBufferSize = 32768;
// Paces the detection of the child's exit while the terminal is quiet.
constexpr int kPollTimeoutMs = 250;
// The teardown's budget from the first signal to the last.
constexpr Milliseconds kGracePeriod{3000};
// The longest pause between two looks at the child's group in the teardown;
// the exit of a child of ptyhost wakes it sooner.
constexpr Milliseconds kGraceStep{50};
// Once standard input has ended, a write that finds no room for this long is
// given up: nobody is left to unblock it on purpose.
constexpr Milliseconds kStallAfterInputEnd{3000};
// How long the processes killed at the very end get to vanish.
constexpr Milliseconds kKillConfirmation{1000};
constexpr int kKillConfirmationStepMs = 5;
// Where standard output does not take writes that never wait, it is written in
// pieces that a pipe which reported room takes without blocking. Either way
// every wait for room is a poll that can watch standard input and a deadline
// too.
constexpr size_t kOutputPiece = PIPE_BUF;
// The events of a poll entry that watches standard input only for its end,
// not for data. Linux reports a hang-up whatever the entry asks for; macOS
// registers nothing for an entry without a read or write event, and so would
// never report it.
constexpr short kHangUpOnly = POLLHUP;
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
// it found.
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

 private:
  sigset_t original_;
};

// In the child before its exec: whatever ptyhost inherited or set up, the
// program starts with every signal at its default action and none blocked. A
// stop signal that came since the fork is delivered at the end, at its default
// action.
void ResetSignalsForExec() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  // SIGKILL, SIGSTOP and numbers reserved by the C library refuse; that is
  // harmless.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    sigaction(signal_number, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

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

// The same for a report of waitid that the child exited or was killed, or
// nothing for any other report (stopped, continued), which carries no exit
// status.
std::optional<int> ExitStatusOf(const siginfo_t& info) {
  switch (info.si_code) {
    case CLD_EXITED:
      return info.si_status & 0xFF;
    case CLD_KILLED:
    case CLD_DUMPED:
      return kSignalExitBase + info.si_status;
    default:
      return std::nullopt;
  }
}

// Only there to interrupt the teardown's poll when a child of ptyhost ends.
void NoteChildExit(int) {}

// How long one write may wait for room: while relaying, until a stop or, once
// standard input has ended, until no room has been seen for
// kStallAfterInputEnd; in the teardown, until its deadline.
class Patience {
 public:
  static Patience WhileRelaying() { return Patience(true, {}); }
  static Patience Until(Clock::time_point deadline) {
    return Patience(false, deadline);
  }

  bool relaying() const { return relaying_; }

  // The timeout of the next wait, in milliseconds.
  int StepMs() const {
    if (relaying_) return kWritableWaitMs;
    const auto left = std::chrono::ceil<Milliseconds>(deadline_ - Clock::now());
    return static_cast<int>(
        std::clamp<int64_t>(left.count(), 0, kWritableWaitMs));
  }

  void RoomSeen() { stalled_ = false; }

  // After a wait that saw no room. False gives the write up.
  bool StillWaiting(bool input_ended) {
    const Clock::time_point now = Clock::now();
    if (!relaying_) return now < deadline_;
    if (stopping != 0) return false;
    if (!input_ended) return true;
    if (!stalled_) {
      stalled_ = true;
      stalled_since_ = now;
    }
    return now - stalled_since_ < kStallAfterInputEnd;
  }

 private:
  Patience(bool relaying, Clock::time_point deadline)
      : relaying_(relaying), deadline_(deadline) {}

  bool relaying_;
  Clock::time_point deadline_;
  bool stalled_ = false;
  Clock::time_point stalled_since_;
};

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
  // output, so that a child that echoes what it reads keeps reading, and
  // watches for the end of standard input. False gives the write up.
  bool WaitForTerminalRoom(Patience& patience);
  // Writes relayed output to standard output. False when it failed, which
  // ends the relaying for good, or was given up, which keeps the rest for the
  // teardown when the session is stopping.
  bool WriteOutput(std::string_view bytes, Patience patience);
  bool WaitForOutputRoom(Patience& patience);
  // Records the end of standard input that a poll reported.
  void NoteInputEvents(short events);
  // Learns whether the child has exited, without reaping it, and reaps the
  // orphaned descendants that ptyhost adopted.
  void WatchChildren();

  int TearDown();
  // Relays what the terminal holds now (or drops it once standard output has
  // failed). True when it has nothing more to give at the moment.
  bool DrainTerminal(Clock::time_point deadline);
  // No process of the child's group is left but the exited child itself.
  bool GroupIsEmpty();
  // SIGHUP, as a closing terminal sends it, to the processes of the child's
  // group that SIGTERM cannot end because they ignore it.
  void HangUpIgnoringMembers();
  // SIGKILL to every process still in the child's session, until none is
  // left.
  void KillSession();
  void SignalMember(pid_t pid, int signal_number);
  int ReapChild();

  char* const* argv_;
  winsize window_ = {kInitialRows, kInitialColumns, 0, 0};
  OwnedFd master_;
  pid_t child_ = -1;
  // The child's exit status once it has exited. The child itself stays
  // unreaped until the last signal to its group and session has been sent, so
  // that their id, which is its pid, cannot pass to another process before.
  std::optional<int> child_status_;
  bool input_ended_ = false;
  bool output_failed_ = false;
  bool terminal_ended_ = false;
  // Standard output takes writes that never wait (WriteIfRoom); until it has
  // refused one, each wait for room is only made once such a write took
  // nothing.
  bool write_if_room_works_ = true;
  // The last look at the session found no process but the exited child.
  bool session_empty_ = false;
  // Output read from the terminal that a stop kept from being written.
  std::string unsent_output_;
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
  AdoptOrphanedDescendants();
  const StopSignalsBlocked blocked;
  child_ = forkpty(master_.Address(), nullptr, nullptr, &window_);
  if (child_ < 0) return false;
  if (child_ == 0) {
    // Only the reset and the exec run here: the child is a copy of this
    // process.
    ResetSignalsForExec();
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
      if (!WriteOutput(std::string_view(relay_buffer_.data(),
                                        static_cast<size_t>(count)),
                       Patience::WhileRelaying())) {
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
    NoteInputEvents(input_events);
    // Lines that the host wrote before it closed standard input are read
    // first: its end is acted on once nothing is left to read, or when a read
    // returns it.
    if ((input_events & kEnded) && !(input_events & POLLIN)) return;
    // A hang-up that comes with data is acted on once the data has been read.
    const bool master_hung_up =
        (master_events & kEnded) && !(master_events & POLLIN);
    if (master_hung_up) return;
    // The child's exit does not end the loop: others may still write to the
    // terminal.
    WatchChildren();
  }
}

void Session::NoteInputEvents(short events) {
  if (events & (POLLERR | POLLHUP | POLLNVAL)) input_ended_ = true;
}

ChannelOutcome Session::ReceiveControlInput() {
  const ssize_t count =
      read(STDIN_FILENO, relay_buffer_.data(), relay_buffer_.size());
  if (count <= 0) return ChannelOutcome::kEndSession;
  return channel_.Receive(
      std::string_view(relay_buffer_.data(), static_cast<size_t>(count)));
}

bool Session::WriteInput(std::string_view bytes) {
  Patience patience = Patience::WhileRelaying();
  return writeBytes(master_.get(), bytes.data(), bytes.size(),
                    [&] { return WaitForTerminalRoom(patience); });
}

bool Session::WaitForTerminalRoom(Patience& patience) {
  pollfd fds[2] = {{master_.get(), POLLIN | POLLOUT, 0},
                   {input_ended_ ? -1 : STDIN_FILENO, kHangUpOnly, 0}};
  // A signal: the write is retried, and gives up if the session is stopping.
  if (poll(fds, 2, kWritableWaitMs) < 0) return true;
  NoteInputEvents(fds[1].revents);
  const short events = fds[0].revents;
  if (events & POLLIN) {
    const ssize_t count =
        read(master_.get(), relay_buffer_.data(), relay_buffer_.size());
    if (count > 0) {
      if (!WriteOutput(std::string_view(relay_buffer_.data(),
                                        static_cast<size_t>(count)),
                       Patience::WhileRelaying())) {
        return false;
      }
    } else if (!(count < 0 && (errno == EAGAIN || errno == EINTR))) {
      return false;
    }
  }
  if (events & POLLOUT) {
    patience.RoomSeen();
    return true;
  }
  // Hung up without data: nobody will ever take the rest of the input.
  if ((events & (POLLERR | POLLHUP | POLLNVAL)) && !(events & POLLIN)) {
    return false;
  }
  return patience.StillWaiting(input_ended_);
}

bool Session::WriteOutput(std::string_view bytes, Patience patience) {
  while (!bytes.empty()) {
    if (output_failed_) return false;
    if (write_if_room_works_) {
      // The usual case, where the reader keeps up, costs one call.
      const ssize_t written =
          WriteIfRoom(STDOUT_FILENO, bytes.data(), bytes.size());
      if (written > 0) {
        bytes.remove_prefix(static_cast<size_t>(written));
        continue;
      }
      if (written < 0 &&
          (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)) {
        write_if_room_works_ = false;
      } else if (!(written < 0 && (errno == EAGAIN || errno == EINTR))) {
        output_failed_ = true;
        return false;
      }
    }
    if (!WaitForOutputRoom(patience)) {
      // A stop leaves the rest to the teardown; a reader that took nothing
      // for that long after the end of input is not waited for again.
      if (patience.relaying() && stopping != 0) {
        unsent_output_.assign(bytes);
      } else if (patience.relaying()) {
        output_failed_ = true;
      }
      return false;
    }
    // One piece with a plain write, which room was reported for: a file that
    // refuses writes that never wait yet always reports room still moves on.
    const ssize_t written = write(STDOUT_FILENO, bytes.data(),
                                  std::min(bytes.size(), kOutputPiece));
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    // The next wait decides whether to go on.
    if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    output_failed_ = true;
    return false;
  }
  return true;
}

bool Session::WaitForOutputRoom(Patience& patience) {
  const bool watch_input = patience.relaying() && !input_ended_;
  for (;;) {
    pollfd fds[2] = {
        {STDOUT_FILENO, POLLOUT, 0},
        {watch_input && !input_ended_ ? STDIN_FILENO : -1, kHangUpOnly, 0}};
    poll(fds, 2, patience.StepMs());
    if (patience.relaying()) NoteInputEvents(fds[1].revents);
    // Room, or an error that the write is to report.
    if (fds[0].revents != 0) {
      patience.RoomSeen();
      return true;
    }
    if (!patience.StillWaiting(input_ended_)) return false;
  }
}

void Session::ApplyWindowSize(uint16_t rows, uint16_t columns) {
  window_.ws_row = rows;
  window_.ws_col = columns;
  ioctl(master_.get(), TIOCSWINSZ, &window_);
}

void Session::SignalChildGroup(int signal_number) {
  kill(-child_, signal_number);
}

void Session::WatchChildren() {
  while (!child_status_) {
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0) {
      return;
    }
    // Only an exit gives the status: a system that also reported a stopped
    // child here would otherwise turn a stop into its exit status.
    if (info.si_pid == child_) {
      child_status_ = ExitStatusOf(info);
      return;
    }
    // An orphaned descendant: nobody else will reap it.
    if (waitpid(info.si_pid, nullptr, WNOHANG) <= 0) return;
  }
}

int Session::TearDown() {
  const Clock::time_point deadline = Clock::now() + kGracePeriod;
  struct sigaction wake {};
  wake.sa_handler = NoteChildExit;
  sigemptyset(&wake.sa_mask);
  // Restarted calls: only the teardown's poll is to notice.
  wake.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &wake, nullptr);

  SignalChildGroup(SIGTERM);
  // A stopped process acts on SIGTERM only once it runs again.
  SignalChildGroup(SIGCONT);
  HangUpIgnoringMembers();
  Clock::time_point last_hang_up = Clock::now();
  for (;;) {
    const bool drained = DrainTerminal(deadline);
    WatchChildren();
    if (drained && child_status_ && GroupIsEmpty()) break;
    // A program that notes SIGHUP in its handler and only then blocks in a
    // read of the terminal would not hear it until the terminal hangs up,
    // which cannot happen while ptyhost holds the master: it hears the next
    // one.
    if (Clock::now() - last_hang_up >= kGraceStep) {
      HangUpIgnoringMembers();
      last_hang_up = Clock::now();
    }
    const auto left =
        std::chrono::ceil<Milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd master = {terminal_ended_ ? -1 : master_.get(), POLLIN, 0};
    poll(&master, 1,
         static_cast<int>(std::min<int64_t>(left, kGraceStep.count())));
  }
  SignalChildGroup(SIGKILL);
  KillSession();
  master_.Close();
  return ReapChild();
}

bool Session::DrainTerminal(Clock::time_point deadline) {
  if (!unsent_output_.empty()) {
    const std::string unsent = std::move(unsent_output_);
    unsent_output_.clear();
    WriteOutput(unsent, Patience::Until(deadline));
  }
  while (!terminal_ended_ && Clock::now() < deadline) {
    const ssize_t count =
        read(master_.get(), relay_buffer_.data(), relay_buffer_.size());
    if (count > 0) {
      // Once standard output has failed, the output is read all the same, so
      // that the child never blocks on a full terminal.
      WriteOutput(
          std::string_view(relay_buffer_.data(), static_cast<size_t>(count)),
          Patience::Until(deadline));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) return true;
    // End of file or EIO: no process holds the terminal any more.
    terminal_ended_ = true;
  }
  return terminal_ended_;
}

bool Session::GroupIsEmpty() {
  bool empty = true;
  session_empty_ = true;
  for (const SessionMember& member : MembersOfSession(child_)) {
    if (member.pid == child_) continue;
    if (member.zombie) {
      // Reaped when it is an orphan that ptyhost adopted.
      waitpid(member.pid, nullptr, WNOHANG);
      continue;
    }
    session_empty_ = false;
    if (member.group == child_) empty = false;
  }
  return empty;
}

void Session::HangUpIgnoringMembers() {
  for (const SessionMember& member : MembersOfSession(child_)) {
    if (member.group == child_ && member.ignores_sigterm) {
      SignalMember(member.pid, SIGHUP);
    }
  }
}

void Session::KillSession() {
  // Nobody is left who could start a process in the session again.
  if (session_empty_) return;
  const Clock::time_point deadline = Clock::now() + kKillConfirmation;
  for (;;) {
    bool any_alive = false;
    for (const SessionMember& member : MembersOfSession(child_)) {
      if (member.pid == child_) continue;
      if (member.zombie) {
        waitpid(member.pid, nullptr, WNOHANG);
        continue;
      }
      any_alive = true;
      SignalMember(member.pid, SIGKILL);
    }
    // A process that forked meanwhile is found in the next round.
    if (!any_alive || Clock::now() >= deadline) return;
    poll(nullptr, 0, kKillConfirmationStepMs);
  }
}

void Session::SignalMember(pid_t pid, int signal_number) {
  // Checked again right before the signal, which narrows the time in which
  // the pid could have passed to a process outside the session to nothing
  // that matters.
  if (getsid(pid) == child_) kill(pid, signal_number);
}

int Session::ReapChild() {
  // A signal that arrives during this wait must not turn the child's status
  // into 0.
  int status = 0;
  pid_t result;
  do {
    result = waitpid(child_, &status, 0);
  } while (result < 0 && errno == EINTR);
  if (child_status_) return *child_status_;
  return result == child_ ? ExitStatusOf(status) : 0;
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
