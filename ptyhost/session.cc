// The session: start-up, the relay loop that serves the master before standard
// input, and the terminal's side of the control channel, whose typed input
// keeps the relay going while the terminal is full. The child, the output and
// the teardown are rooms of their own (child.h, output.h, teardown.h).
#include "session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "child.h"
#include "control_channel.h"
#include "descriptor_wait.h"
#include "output.h"
#include "owned_fd.h"
#include "standard_streams.h"
#include "stop_flag.h"
#include "teardown.h"
#include "terminal.h"
#include "write_bytes.h"

namespace ptyhost {
namespace {

constexpr unsigned short kInitialRows = 28;
constexpr unsigned short kInitialColumns = 100;
constexpr size_t kRelayBufferSize = 32768;
// Paces the detection of the child's exit while the terminal is quiet.
constexpr int kPollTimeoutMs = 250;

class Session final : public Terminal {
 public:
  explicit Session(char* const argv[]) : argv_(argv) {}

  // Creates the pseudo-terminal with the child on it and writes the marker
  // line. False when nothing could be created.
  bool Start();
  // Relays until the session ends, then tears it down. Returns the exit status.
  int Run();

  bool WriteInput(std::string_view bytes) override;
  void ApplyWindowSize(uint16_t rows, uint16_t columns) override;
  void SignalChildGroup(int signal_number) override;

 private:
  // Relays until the session ends, and tells what ended it.
  RelayEnd RelayLoop();
  // Writes `count` bytes of the relay buffer, read from the master, to the
  // output. False when the relaying must end: nothing was read (the terminal
  // hung up) or the output failed.
  bool RelayChunk(ssize_t count);
  // Reads one chunk of standard input into the control channel.
  ChannelOutcome ReceiveControlInput();
  // While typed input waits for room in the terminal: relays the terminal's
  // output, so that a child that echoes what it reads keeps reading, and
  // watches for the end of standard input. False gives the write up.
  bool WaitForTerminalRoom(Patience& patience);
  // Records the end of standard input that a poll reported.
  void NoteInputEvents(short events);

  char* const* argv_;
  winsize window_ = {kInitialRows, kInitialColumns, 0, 0};
  OwnedFd master_;
  Child child_;
  bool input_ended_ = false;
  StandardOutput output_{input_ended_};
  // Serves each read of the master and of standard input; the uses never
  // overlap.
  std::array<char, kRelayBufferSize> relay_buffer_;
  ControlChannel channel_{*this, stopping};
};

bool Session::Start() {
  if (!child_.Start(argv_, window_, master_)) return false;
  dprintf(STDERR_FILENO, "ZORIVA_PTY_PID %d\n", child_.pid());
  fcntl(master_.get(), F_SETFL, fcntl(master_.get(), F_GETFL) | O_NONBLOCK);
  return true;
}

int Session::Run() {
  const RelayEnd end = RelayLoop();
  return Teardown(child_, master_, output_, relay_buffer_).Run(end);
}

RelayEnd Session::RelayLoop() {
  while (stopping == 0) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {master_.get(), POLLIN, 0}};
    if (WaitForDescriptors(fds, 2, kPollTimeoutMs) < 0) {
      if (errno != EINTR) return RelayEnd::kStopped;
      // The signal may be SIGCHLD, which adopted orphans can send more often
      // than the poll times out.
      child_.Watch();
      continue;
    }
    const short input_events = fds[0].revents;
    const short master_events = fds[1].revents;

    if (master_events & POLLIN) {
      const ssize_t count =
          read(master_.get(), relay_buffer_.data(), relay_buffer_.size());
      // Nothing to read after all: this iteration ends without looking further.
      if (count < 0 && errno == EAGAIN) continue;
      // End of file or EIO: no process holds the terminal any more.
      if (count <= 0) return RelayEnd::kTerminalHungUp;
      if (!RelayChunk(count)) return RelayEnd::kStopped;
    }
    if ((input_events & POLLIN) &&
        ReceiveControlInput() == ChannelOutcome::kEndSession) {
      return RelayEnd::kStopped;
    }
    NoteInputEvents(input_events);
    // Lines that the host wrote before it closed standard input are read
    // first: its end is acted on once nothing is left to read, or when a read
    // returns it.
    if ((input_events & kEnded) && !(input_events & POLLIN)) {
      return RelayEnd::kStopped;
    }
    // A hang-up that comes with data is acted on once the data has been read.
    if ((master_events & kEnded) && !(master_events & POLLIN)) {
      return RelayEnd::kTerminalHungUp;
    }
    // The child's exit does not end the loop: others may still write to the
    // terminal.
    child_.Watch();
  }
  return RelayEnd::kStopped;
}

bool Session::RelayChunk(ssize_t count) {
  if (count <= 0) return false;
  return output_.Write(
      std::string_view(relay_buffer_.data(), static_cast<size_t>(count)),
      Patience::WhileRelaying());
}

void Session::NoteInputEvents(short events) {
  if (events & kEnded) input_ended_ = true;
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
  if (WaitForDescriptors(fds, 2, kWritableWaitMs) < 0) return true;
  NoteInputEvents(fds[1].revents);
  const short events = fds[0].revents;
  if (events & POLLIN) {
    const ssize_t count =
        read(master_.get(), relay_buffer_.data(), relay_buffer_.size());
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
      // Nothing after all; the room decides below.
    } else if (!RelayChunk(count)) {
      return false;
    }
  }
  if (events & POLLOUT) {
    patience.RoomSeen();
    return true;
  }
  // Hung up without data: nobody will ever take the rest of the input.
  if ((events & kEnded) && !(events & POLLIN)) return false;
  return patience.StillWaiting(input_ended_);
}

void Session::ApplyWindowSize(uint16_t rows, uint16_t columns) {
  window_.ws_row = rows;
  window_.ws_col = columns;
  ioctl(master_.get(), TIOCSWINSZ, &window_);
}

void Session::SignalChildGroup(int signal_number) {
  child_.SignalGroup(signal_number);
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
