// Property lists on Linux: the file is read only when it is a regular file of
// at most 1 MiB, then parsed by the reader of its format, each of which checks
// the whole list in one pass of bounded cost and keeps only the values asked
// for.
#include "property_list.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "binary_property_list.h"
#include "property_list_bounds.h"
#include "unique_fd.h"
#include "xml_property_list.h"

namespace appwarden::platform {
namespace {

using linux_layer::kMaxPropertyListBytes;
using linux_layer::UniqueFd;

// The whole file when it is a regular file of at most kMaxPropertyListBytes,
// read into `contents`. Opened without blocking, so that a FIFO or a device at
// the path is refused rather than waited on. Read straight into a buffer of the
// size the file has, so that a large list costs one copy and no regrowth.
bool ReadRegularFile(const std::string& path, std::string& contents) {
  if (path.find('\0') != std::string::npos) return false;
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat status;
  if (!fd.valid() || fstat(fd.get(), &status) != 0 ||
      !S_ISREG(status.st_mode) ||
      status.st_size > static_cast<off_t>(kMaxPropertyListBytes)) {
    return false;
  }
  // One byte more than the file holds, so that a file that grew is seen to.
  contents.resize(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == contents.size()) {
      // It grew: read on, up to one byte past the limit.
      if (contents.size() > kMaxPropertyListBytes) return false;
      contents.resize(std::min(contents.size() * 2, kMaxPropertyListBytes + 1));
    }
    const ssize_t count =
        read(fd.get(), contents.data() + used, contents.size() - used);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) break;
    used += static_cast<std::size_t>(count);
  }
  contents.resize(used);
  return true;
}

// The buffer that the lists of this thread are read into. An inspection reads
// one list several times, a lookup many lists: kept from read to read, the
// buffer's pages are touched once, not for every list.
std::string& ListBuffer() {
  thread_local std::string buffer;
  return buffer;
}

}  // namespace

namespace linux_layer {

std::optional<PropertyList> ParsePropertyList(
    std::string_view bytes, std::span<const std::string_view> keys) {
  if (bytes.empty() || bytes.size() > kMaxPropertyListBytes)
    return std::nullopt;
  if (IsBinaryPropertyList(bytes)) return ParseBinaryPropertyList(bytes, keys);
  return ParseXmlPropertyList(bytes, keys);
}

bool MayHoldString(std::string_view bytes, std::string_view text) {
  if (text.empty() || bytes.find(text) != std::string_view::npos) return true;
  std::string utf16;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
    utf16 += '\0';
    utf16 += c;
  }
  if (IsBinaryPropertyList(bytes)) {
    return bytes.find(utf16) != std::string_view::npos;
  }
  for (std::string_view spelling : {"&", "<!--", "<![CDATA["}) {
    if (bytes.find(spelling) != std::string_view::npos) return true;
  }
  return false;
}

std::optional<PropertyList> ReadPropertyListHolding(
    const std::string& path, std::string_view text,
    std::initializer_list<std::string_view> keys) {
  std::string& contents = ListBuffer();
  if (!ReadRegularFile(path, contents) || !MayHoldString(contents, text))
    return std::nullopt;
  return ParsePropertyList(contents, std::span(keys.begin(), keys.size()));
}

}  // namespace linux_layer

std::optional<PropertyList> ReadPropertyList(
    const std::string& path, std::initializer_list<std::string_view> keys) {
  std::string& contents = ListBuffer();
  if (!ReadRegularFile(path, contents)) return std::nullopt;
  return linux_layer::ParsePropertyList(contents,
                                        std::span(keys.begin(), keys.size()));
}

}  // namespace appwarden::platform
