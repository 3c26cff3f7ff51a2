// Standard output written without waiting: pwritev2 with RWF_NOWAIT where
// standard output takes it (pipes, sockets, files on Linux), send with
// MSG_DONTWAIT on a socket, a non-blocking description of its own on a
// terminal, and otherwise a wait for room followed by a piece that the room
// reported. Every wait for room is a poll that also watches standard input's
// end and a deadline, so no write can hold the session.
#include "output.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "descriptor_wait.h"
#include "stop_flag.h"
#include "write_bytes.h"
#include "write_if_room.h"

namespace ptyhost {
namespace {

// A piece that a pipe which reported room takes without blocking.
constexpr size_t kOutputPiece = PIPE_BUF;

// A description of its own, non-blocking, of the terminal that standard
// output is, so that its flags, which the host shares, stay as they are. None
// when standard output is not a terminal that can be opened again by name, or
// is a terminal's master side, which opening by name would create anew.
OwnedFd OpenOwnTerminal() {
  const char* name = ttyname(STDOUT_FILENO);
  if (name == nullptr) return {};
  const char* base = strrchr(name, '/');
  if (strcmp(base != nullptr ? base + 1 : name, "ptmx") == 0) return {};
  OwnedFd terminal(open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat ours, theirs;
  if (!terminal.valid() || fstat(terminal.get(), &ours) != 0 ||
      fstat(STDOUT_FILENO, &theirs) != 0 || ours.st_rdev != theirs.st_rdev) {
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
    ssize_t written = WriteWithoutWaiting(bytes);
    // Room was reported, yet the write that never waits took nothing: a file
    // whose room poll cannot tell. A piece with a plain write moves on.
    if (written < 0 && errno == EAGAIN && room_seen && PieceAfterRoomIsSafe()) {
      written = write(STDOUT_FILENO, bytes.data(),
                      std::min(bytes.size(), kOutputPiece));
    }
    room_seen = false;
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (written == 0 || (errno != EAGAIN && errno != EINTR)) {
      failed_ = true;
      return false;
    }
    if (!WaitForRoom(patience)) {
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
    case Way::kAfterRoom:
      break;
  }
  errno = EAGAIN;
  return -1;
}

void StandardOutput::ChooseAnotherWay() {
  struct stat status;
  if (fstat(STDOUT_FILENO, &status) == 0 && S_ISSOCK(status.st_mode)) {
    way_ = Way::kSocket;
    return;
  }
  own_terminal_ = OpenOwnTerminal();
  way_ = own_terminal_.valid() ? Way::kOwnTerminal : Way::kAfterRoom;
}

bool StandardOutput::PieceAfterRoomIsSafe() {
  if (way_ == Way::kAfterRoom) return true;
  struct stat status;
  return way_ == Way::kWriteIfRoom && fstat(STDOUT_FILENO, &status) == 0 &&
         (S_ISFIFO(status.st_mode) || S_ISREG(status.st_mode) ||
          S_ISBLK(status.st_mode));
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
    if (fds[0].revents != 0) {
      patience.RoomSeen();
      return true;
    }
    if (!patience.StillWaiting(input_ended_)) return false;
  }
}

}  // namespace ptyhost
