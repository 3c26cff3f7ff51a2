// Standard output written without waiting: pwritev2 with RWF_NOWAIT where
// standard output takes it (pipes, sockets, files on Linux), send with
// MSG_DONTWAIT on a socket, a non-blocking description of its own on a
// terminal whose name leads back to it, and otherwise, once poll has reported
// room, a write that a timer cuts short (bounded_write.h). Every wait for room
// is a poll that also watches standard input's end and a deadline, so no write
// can hold the session.
#include "output.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "bounded_write.h"
#include "descriptor_wait.h"
#include "stop_flag.h"
#include "terminal_node.h"
#include "write_bytes.h"
#include "write_if_room.h"

namespace ptyhost {
namespace {

// A description of its own, non-blocking, of the terminal that standard
// output is, so that its flags, which the host shares, stay as they are. None
// unless opening standard output's name again gives the very same terminal:
// the name must lead back to the file (device and inode, which tell apart
// terminals of two devpts instances that share a device number), and the file
// must be the terminal itself, not one that chooses a terminal (/dev/tty,
// whose every name is the same file for all terminals; a master's clone
// device).
OwnedFd OpenOwnTerminal() {
  struct stat theirs;
  if (fstat(STDOUT_FILENO, &theirs) != 0 ||
      !NodeIsItsTerminal(STDOUT_FILENO, theirs)) {
    return {};
  }
  const char* name = ttyname(STDOUT_FILENO);
  if (name == nullptr) return {};
  OwnedFd terminal(open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat ours;
  if (!terminal.valid() || fstat(terminal.get(), &ours) != 0 ||
      ours.st_dev != theirs.st_dev || ours.st_ino != theirs.st_ino ||
      ours.st_rdev != theirs.st_rdev ||
      !NodeIsItsTerminal(terminal.get(), ours)) {
    return {};
  }
  return terminal;
}

}  // namespace

int Patience::StepMs() const {
  if (relaying_) return kWritableWaitMs;
  const auto left = std::chrono::ceil<Milliseconds>(deadline_ - Clock::now());
  return static_cast<int>(
      std::clamp<int64_t>(left.count(), 0, kWritableWaitMs));
}

bool Patience::StillWaiting(bool input_ended) {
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

bool StandardOutput::Write(std::string_view bytes, Patience patience) {
  bool room_seen = false;
  while (!bytes.empty()) {
    if (failed_) return false;
    const ssize_t written = room_seen ? WriteAfterRoom(bytes, patience)
                                      : WriteWithoutWaiting(bytes);
    const bool after_room = room_seen;
    room_seen = false;
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      patience.RoomSeen();
      continue;
    }
    if (written == 0 || (errno != EAGAIN && errno != EINTR)) {
      failed_ = true;
      return false;
    }
    // Room that takes nothing counts as none: a file that always reports room
    // must not keep the write going past the patience.
    if ((after_room && !patience.StillWaiting(input_ended_)) ||
        !WaitForRoom(patience)) {
      // A stop leaves the rest to the teardown; a reader that took nothing
      // for that long after the end of input is not waited for again.
      if (patience.relaying() && stopping != 0) {
        unsent_.assign(bytes);
      } else if (patience.relaying()) {
        failed_ = true;
      }
      return false;
    }
    room_seen = true;
  }
  return true;
}

std::string StandardOutput::TakeUnsent() {
  std::string unsent = std::move(unsent_);
  unsent_.clear();
  return unsent;
}

ssize_t StandardOutput::WriteWithoutWaiting(std::string_view bytes) {
  switch (way_) {
    case Way::kWriteIfRoom: {
      // The usual case, where the reader keeps up, costs one call.
      const ssize_t written =
          WriteIfRoom(STDOUT_FILENO, bytes.data(), bytes.size());
      if (written < 0 &&
          (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)) {
        ChooseAnotherWay();
        return WriteWithoutWaiting(bytes);
      }
      return written;
    }
    case Way::kSocket:
      return send(STDOUT_FILENO, bytes.data(), bytes.size(), MSG_DONTWAIT);
    case Way::kOwnTerminal:
      return write(own_terminal_.get(), bytes.data(), bytes.size());
    case Way::kWithinStep:
      break;
  }
  errno = EAGAIN;
  return -1;
}

ssize_t StandardOutput::WriteAfterRoom(std::string_view bytes,
                                       const Patience& patience) {
  if (way_ == Way::kWriteIfRoom) {
    const ssize_t written = WriteWithoutWaiting(bytes);
    if (written >= 0 || errno != EAGAIN) return written;
    // Room was reported, yet the write that never waits took nothing: a file
    // whose room poll cannot tell, or one that refused it just now.
  }
  if (way_ == Way::kSocket || way_ == Way::kOwnTerminal) {
    return WriteWithoutWaiting(bytes);
  }
  return WriteWithin(STDOUT_FILENO, bytes.data(), bytes.size(),
                     patience.StepMs());
}

void StandardOutput::ChooseAnotherWay() {
  struct stat status;
  if (fstat(STDOUT_FILENO, &status) == 0 && S_ISSOCK(status.st_mode)) {
    way_ = Way::kSocket;
    return;
  }
  own_terminal_ = OpenOwnTerminal();
  way_ = own_terminal_.valid() ? Way::kOwnTerminal : Way::kWithinStep;
}

int StandardOutput::fd() const {
  return way_ == Way::kOwnTerminal ? own_terminal_.get() : STDOUT_FILENO;
}

bool StandardOutput::WaitForRoom(Patience& patience) {
  for (;;) {
    const bool watch_input = patience.relaying() && !input_ended_;
    pollfd fds[2] = {{fd(), POLLOUT, 0},
                     {watch_input ? STDIN_FILENO : -1, kHangUpOnly, 0}};
    WaitForDescriptors(fds, 2, patience.StepMs());
    if (fds[1].revents & kEnded) input_ended_ = true;
    // Room, or an error that the write is to report.
    if (fds[0].revents != 0) return true;
    if (!patience.StillWaiting(input_ended_)) return false;
  }
}

}  // namespace ptyhost
