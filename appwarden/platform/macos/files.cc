// Files on macOS through the POSIX calls: existence with stat, the attributes
// of the item itself with lstat (macOS names the modification time
// st_mtimespec), and whole small files read without blocking.
#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace appwarden::platform {
namespace {

constexpr double kNanosecondsPerSecond = 1e9;
constexpr std::size_t kReadChunk = 65536;

// A path that holds a NUL byte names nothing that the kernel would find.
bool HoldsNul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

// Closes a descriptor when the reader returns, on every path.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() {
    if (fd_ >= 0) close(fd_);
  }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  const int fd_;
};

}  // namespace

bool FileExists(const std::string& path) {
  struct stat status;
  return !HoldsNul(path) && stat(path.c_str(), &status) == 0;
}

std::optional<FileAttributes> AttributesOfItem(const std::string& path) {
  struct stat status;
  if (HoldsNul(path) || lstat(path.c_str(), &status) != 0) return std::nullopt;
  FileAttributes attributes;
  attributes.file_system_number = static_cast<std::uint64_t>(status.st_dev);
  attributes.file_number = status.st_ino;
  attributes.size = static_cast<std::uint64_t>(status.st_size);
  attributes.modification_time =
      static_cast<double>(status.st_mtimespec.tv_sec) +
      static_cast<double>(status.st_mtimespec.tv_nsec) / kNanosecondsPerSecond;
  return attributes;
}

namespace macos_layer {

std::optional<std::string> ReadRegularFile(const std::string& path,
                                           std::size_t limit) {
  if (HoldsNul(path)) return std::nullopt;
  const int fd =
      open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  const FileCloser closer(fd);
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(status.st_size) > limit) {
    return std::nullopt;
  }
  std::string contents;
  char buffer[kReadChunk];
  // One byte past the limit is enough to see that a growing file is too large.
  while (contents.size() <= limit) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) return contents;
    contents.append(buffer, static_cast<std::size_t>(count));
  }
  return std::nullopt;
}

}  // namespace macos_layer
}  // namespace appwarden::platform
