// Reading a whole small file without ever blocking on something that is not a
// regular file: the one way either layer reads a property list's bytes.
#ifndef APPWARDEN_PLATFORM_REGULAR_FILE_H_
#define APPWARDEN_PLATFORM_REGULAR_FILE_H_

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace appwarden::platform {

// Reads the file at `path` into `contents` when it is a regular file of at
// most `limit` bytes, and then only; `contents` is reused, so that a caller
// that reads many files can keep one buffer. False when the file cannot be
// opened, is a FIFO, device or directory, is larger than `limit` (or grows
// past it while being read), or a read fails; `contents` then holds nothing
// of use. Opened without blocking, so a FIFO or device is refused rather than
// waited on. When `opened` is given, it receives the status of the file as it
// was opened.
bool ReadRegularFile(const std::string& path, std::size_t limit,
                     std::string& contents, struct stat* opened = nullptr);

}  // namespace appwarden::platform

#endif  // APPWARDEN_PLATFORM_REGULAR_FILE_H_
