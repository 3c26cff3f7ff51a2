// An owned file descriptor, and an owned directory stream, closed when their
// owner goes away.
#ifndef APPWARDEN_PLATFORM_UNIQUE_FD_H_
#define APPWARDEN_PLATFORM_UNIQUE_FD_H_

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace appwarden::platform {

// Holds at most one descriptor, with -1 for none. Copying is deleted and a move leaves -1 behind,
// so two owners never close the same descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    // The source is emptied before Reset closes the descriptor held here.
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// std::unique_ptr calls its deleter only for a non-null pointer, so closedir is not given null.
struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};
using UniqueDirectory = std::unique_ptr<DIR, DirectoryCloser>;

}  // namespace appwarden::platform

#endif  // APPWARDEN_PLATFORM_UNIQUE_FD_H_
