// Where the terminal's output goes: the very file that standard output is,
// written without ever waiting in a write for longer than one step of the
// patience, whatever standard output is, and waited for with a patience that
// depends on the phase of the session.
#ifndef PTYHOST_OUTPUT_H_
#define PTYHOST_OUTPUT_H_

#include <poll.h>

#include <chrono>
#include <string>
#include <string_view>

#include "owned_fd.h"

namespace ptyhost {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// The events of a poll entry that watches standard input only for its end,
// not for data. Linux reports a hang-up whatever the entry asks for; macOS
// registers nothing for an entry without a read or write event, and so would
// never report it.
constexpr short kHangUpOnly = POLLHUP;
// What a poll entry reports when the descriptor will never yield anything
// more. A descriptor that is not open (POLLNVAL) is one: left in the poll, it
// would make every call return at once.
constexpr short kEnded = POLLERR | POLLHUP | POLLNVAL;

// Once standard input has ended, a write that finds no room for this long is
// given up: nobody is left to unblock it on purpose.
constexpr Milliseconds kStallAfterInputEnd{3000};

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
  Clock::time_point deadline() const { return deadline_; }

  // The timeout of the next wait, in milliseconds.
  int StepMs() const;
  void RoomSeen() { stalled_ = false; }
  // After a wait that saw no room. False gives the write up.
  bool StillWaiting(bool input_ended);

 private:
  Patience(bool relaying, Clock::time_point deadline)
      : relaying_(relaying), deadline_(deadline) {}

  bool relaying_;
  Clock::time_point deadline_;
  bool stalled_ = false;
  Clock::time_point stalled_since_;
};

class Output {
 public:
  virtual ~Output() = default;

  // Writes all of `bytes`, waiting for room as `patience` allows. Returns
  // false when the output has failed (for good: every later write fails too)
  // or the write was given up. A write given up while relaying because the
  // session is stopping keeps the rest for TakeUnsent.
  virtual bool Write(std::string_view bytes, Patience patience) = 0;

  // The rest that a stop kept from being written, handed over once.
  virtual std::string TakeUnsent() = 0;
};

// Standard output, left in the mode that the host gave it.
class StandardOutput final : public Output {
 public:
  // `input_ended` is the session's record of the end of standard input: a
  // wait for room that sees it sets it, and once it is set, a reader that
  // takes nothing is given up.
  explicit StandardOutput(bool& input_ended) : input_ended_(input_ended) {}

  bool Write(std::string_view bytes, Patience patience) override;
  std::string TakeUnsent() override;

 private:
  // How a write is made without waiting.
  enum class Way {
    kWriteIfRoom,  // WriteIfRoom on standard output itself (Linux: pwritev2)
    kSocket,       // send with MSG_DONTWAIT
    kOwnTerminal,  // a non-blocking description of the very same terminal
    kWithinStep,   // none: once there is room, a write that a timer cuts short
  };

  // One write that never waits: the count written, or -1 with errno (EAGAIN
  // when nothing fits now).
  ssize_t WriteWithoutWaiting(std::string_view bytes);
  // The write once poll has reported room, which may still be too little for
  // a write that never waits (kWithinStep, or a file whose room poll cannot
  // tell): it may wait, but no longer than one step of `patience`.
  ssize_t WriteAfterRoom(std::string_view bytes, const Patience& patience);
  // For files that refuse writes that never wait on standard output itself.
  void ChooseAnotherWay();
  // Polls for room, watching standard input's end while relaying. False when
  // the patience has run out.
  bool WaitForRoom(Patience& patience);
  int fd() const;

  bool& input_ended_;
  Way way_ = Way::kWriteIfRoom;
  OwnedFd own_terminal_;
  bool failed_ = false;
  std::string unsent_;
};

}  // namespace ptyhost

#endif  // PTYHOST_OUTPUT_H_
