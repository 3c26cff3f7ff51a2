// The one owner of a descriptor in ptyhost: the pseudo-terminal's master, the
// pipe that reports the child's exec, a pidfd, a file being read; and of a
// directory stream. Whatever path a function takes out, the descriptor or the
// stream is closed exactly once.
#ifndef PTYHOST_OWNED_FD_H_
#define PTYHOST_OWNED_FD_H_

#include <dirent.h>
#include <unistd.h>

#include <memory>

namespace ptyhost {

class OwnedFd {
 public:
  OwnedFd() = default;
  // Takes `fd`, which may be -1 (nothing owned).
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.Release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ~OwnedFd() { Close(); }

  // Where a call such as forkpty stores the descriptor that it opens.
  int* Address() { return &fd_; }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  void Close() { Reset(-1); }
  // Closes what is owned and takes `fd` instead.
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Gives the descriptor up without closing it, for a descriptor that must
  // stay open for the rest of the run.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};
using OwnedDirectory = std::unique_ptr<DIR, DirectoryCloser>;

}  // namespace ptyhost

#endif  // PTYHOST_OWNED_FD_H_
