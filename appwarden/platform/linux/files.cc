// Files on Linux: existence with stat, and the attributes of the item itself
// with lstat.
#include <sys/stat.h>

#include "platform/platform.h"

namespace appwarden::platform {
namespace {

constexpr double kNanosecondsPerSecond = 1e9;

// A path that holds a NUL byte names nothing that the kernel would find.
bool HoldsNul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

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
      static_cast<double>(status.st_mtim.tv_sec) +
      static_cast<double>(status.st_mtim.tv_nsec) / kNanosecondsPerSecond;
  return attributes;
}

}  // namespace appwarden::platform
