// Reading small files on macOS without blocking on what is not a regular file;
// shared by the property-list reader and anything else that reads a whole file.
#ifndef APPWARDEN_PLATFORM_MACOS_FILES_H_
#define APPWARDEN_PLATFORM_MACOS_FILES_H_

#include <cstddef>
#include <optional>
#include <string>

namespace appwarden::platform::macos_layer {

// The whole file at `path` when it is a regular file of at most `limit` bytes.
// Nothing when it cannot be opened, is a FIFO, device or directory, is larger,
// or a read fails. Never blocks on a FIFO or device.
std::optional<std::string> ReadRegularFile(const std::string& path,
                                           std::size_t limit);

}  // namespace appwarden::platform::macos_layer

#endif  // APPWARDEN_PLATFORM_MACOS_FILES_H_
