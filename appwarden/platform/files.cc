// Files: existence with stat, and the attributes of the item itself with lstat.
// The same calls on every system; only the name of the modification time in
// struct stat differs, which the build's configure check reports.
#include <sys/stat.h>
#include <time.h>

#include "platform/platform.h"
#include "platform/text_checks.h"

namespace appwarden::platform {
namespace {

constexpr double kNanosecondsPerSecond = 1e9;

// Linux names the modification time st_mtim; macOS names it st_mtimespec.
const timespec& ModificationTime(const struct stat& status) {
#if defined(HAVE_STAT_ST_MTIM)
  return status.st_mtim;
#else
  return status.st_mtimespec;
#endif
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
  const timespec& modified = ModificationTime(status);
  attributes.modification_time =
      static_cast<double>(modified.tv_sec) +
      static_cast<double>(modified.tv_nsec) / kNanosecondsPerSecond;
  return attributes;
}

}  // namespace appwarden::platform
