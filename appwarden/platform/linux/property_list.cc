// Property lists on Linux: the file is read by the rules every layer keeps (a
// regular file of at most 1 MiB, XML or binary only), then parsed by the
// reader of its format, each of which checks the whole list in one pass of
// bounded cost and keeps only the values asked for.
#include "property_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "binary_property_list.h"
#include "platform/property_list_bounds.h"
#include "platform/property_list_format.h"
#include "platform/regular_file.h"
#include "xml_property_list.h"

namespace appwarden::platform {
namespace {

// The list that a search by identifier found last, with the status of its
// file as it was read. The inspection of the application found opens that
// very bundle at once; its Info.plist is not read and parsed a second time
// while the file keeps its device, inode, size and times.
struct FoundList {
  std::string path;
  struct stat status;
  std::vector<std::string_view> keys;
  PropertyList list;
};
// One per thread: the search and the opening that follows it run on one
// thread, while an open request reads bundles on a thread of its own.
thread_local std::optional<FoundList> found_list;

bool SameFile(const struct stat& read, const struct stat& now) {
  return read.st_dev == now.st_dev && read.st_ino == now.st_ino &&
         read.st_size == now.st_size &&
         read.st_mtim.tv_sec == now.st_mtim.tv_sec &&
         read.st_mtim.tv_nsec == now.st_mtim.tv_nsec &&
         read.st_ctim.tv_sec == now.st_ctim.tv_sec &&
         read.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
}

// The found list, taken, when it is the one asked for and its file is
// unchanged.
std::optional<PropertyList> TakeFoundList(
    const std::string& path, std::initializer_list<std::string_view> keys) {
  if (!found_list) return std::nullopt;
  FoundList found = std::move(*found_list);
  found_list.reset();
  struct stat now;
  if (found.path != path || !std::ranges::equal(found.keys, keys) ||
      stat(path.c_str(), &now) != 0 || !SameFile(found.status, now)) {
    return std::nullopt;
  }
  return std::move(found.list);
}

}  // namespace

namespace linux_layer {

std::optional<PropertyList> ParsePropertyList(
    std::string_view bytes, std::span<const std::string_view> keys) {
  if (bytes.size() > kMaxPropertyListBytes) return std::nullopt;
  const std::optional<PropertyListFormat> format = PropertyListFormatOf(bytes);
  if (!format) return std::nullopt;
  if (*format == PropertyListFormat::kBinary)
    return ParseBinaryPropertyList(bytes, keys);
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
  if (PropertyListFormatOf(bytes) == PropertyListFormat::kBinary) {
    return bytes.find(utf16) != std::string_view::npos;
  }
  for (std::string_view spelling : {"&", "<!--", "<![CDATA["}) {
    if (bytes.find(spelling) != std::string_view::npos) return true;
  }
  return false;
}

std::optional<PropertyList> ReadPropertyListHolding(
    const std::string& path, std::string_view text,
    std::initializer_list<std::string_view> keys, std::string& contents) {
  struct stat status;
  if (!ReadRegularFile(path, kMaxPropertyListBytes, contents, &status) ||
      !MayHoldString(contents, text))
    return std::nullopt;
  std::optional<PropertyList> list =
      ParsePropertyList(contents, std::span(keys.begin(), keys.size()));
  if (list) found_list = FoundList{path, status, keys, *list};
  return list;
}

}  // namespace linux_layer

std::optional<PropertyList> ReadPropertyList(
    const std::string& path, std::initializer_list<std::string_view> keys) {
  if (std::optional<PropertyList> found = TakeFoundList(path, keys)) {
    return found;
  }
  std::string contents;
  if (!ReadRegularFile(path, kMaxPropertyListBytes, contents))
    return std::nullopt;
  return linux_layer::ParsePropertyList(contents,
                                        std::span(keys.begin(), keys.size()));
}

}  // namespace appwarden::platform
