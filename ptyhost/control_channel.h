// The control channel: newline-delimited JSON messages on standard input that
// resize the terminal, type bytes into it, or stop the session. It has no
// replies; its only effects are on the terminal, on the child's process group
// and on the stop flag.
#ifndef PTYHOST_CONTROL_CHANNEL_H_
#define PTYHOST_CONTROL_CHANNEL_H_

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal.h"

namespace ptyhost {

// The most bytes the channel holds after a read while it waits for a line feed.
constexpr size_t kMaxPendingBytes = 2097152;
// The most bytes one data message may type.
constexpr size_t kMaxDataBytes = 1048576;
// Accepted window sizes, inclusive.
constexpr int64_t kMinColumns = 20;
constexpr int64_t kMaxColumns = 500;
constexpr int64_t kMinRows = 4;
constexpr int64_t kMaxRows = 200;

enum class ChannelOutcome {
  kContinue,    // Go on relaying; the stop flag may have been set.
  kEndSession,  // End the session at once.
};

class ControlChannel {
 public:
  // `terminal` and `stop_flag` must outlive the channel. The channel sets
  // `stop_flag` to 1 when a message asks for the end or cannot be carried out,
  // and takes no further line once it is set.
  ControlChannel(Terminal& terminal, volatile std::sig_atomic_t& stop_flag)
      : terminal_(terminal), stop_flag_(stop_flag) {}

  // Takes the bytes of one read of standard input and handles every complete
  // line, in order, until one sets the stop flag. When the pending bytes then
  // exceed kMaxPendingBytes, returns kEndSession without handling any line.
  ChannelOutcome Receive(std::string_view bytes);

  // Handles one line without its line feed.
  void HandleLine(std::string_view line);

  // The start of a line whose line feed has not arrived yet.
  std::string_view pending() const { return pending_; }

 private:
  void HandleResize(int64_t columns, int64_t rows);
  void HandleData(std::string_view text);
  void Stop() { stop_flag_ = 1; }

  // The length past which a line in the making takes room for the longest.
  static constexpr size_t kLongLineBytes = 65536;

  Terminal& terminal_;
  volatile std::sig_atomic_t& stop_flag_;
  std::string pending_;
  // The bytes of the last data message, in memory that the next one reuses.
  std::string decoded_;
};

}  // namespace ptyhost

#endif  // PTYHOST_CONTROL_CHANNEL_H_
