// Property lists on Linux, read with libplist (XML or binary). The file is read
// only when it is a regular file of at most 1 MiB, its shape is measured before
// libplist parses it, and every string in it must be valid UTF-8.
#include <errno.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "property_list.h"
#include "property_list_shape.h"
#include "unique_fd.h"
#include "utf8.h"

namespace appwarden::platform {
namespace {

using linux_layer::UniqueFd;

constexpr std::size_t kMaxPropertyListBytes = 1 << 20;
// libplist recurses once per level while it parses and frees; real lists nest a
// few levels, and this many stays far within any thread's stack.
constexpr std::uint64_t kMaxNestingDepth = 512;
// A binary list may refer to one object many times, and libplist makes one copy
// for each reference: this bounds the unfolded list (and so the time and memory
// it costs).
constexpr std::uint64_t kMaxUnfoldedObjects = 1 << 18;

struct PlistDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPointer = std::unique_ptr<void, PlistDeleter>;

struct MallocDeleter {
  void operator()(char* text) const { free(text); }
};

// The whole file when it is a regular file of at most kMaxPropertyListBytes.
// Opened without blocking, so that a FIFO or a device at the path is refused
// rather than waited on.
std::optional<std::string> ReadRegularFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat status;
  if (!fd.valid() || fstat(fd.get(), &status) != 0 ||
      !S_ISREG(status.st_mode) ||
      status.st_size > static_cast<off_t>(kMaxPropertyListBytes)) {
    return std::nullopt;
  }
  std::string contents;
  char buffer[65536];
  // One byte past the limit is enough to see that a growing file is too large.
  while (contents.size() <= kMaxPropertyListBytes) {
    const ssize_t count = read(fd.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) return contents;
    contents.append(buffer, static_cast<std::size_t>(count));
  }
  return std::nullopt;
}

bool ShapeIsAcceptable(std::string_view bytes) {
  if (bytes.starts_with("bplist")) {
    const auto shape =
        linux_layer::MeasureBinaryPropertyList(bytes, kMaxUnfoldedObjects);
    return shape && shape->depth <= kMaxNestingDepth &&
           shape->objects <= kMaxUnfoldedObjects;
  }
  return linux_layer::XmlNestingDepth(bytes) <= kMaxNestingDepth;
}

bool IsValidUtf8Text(const char* text, std::uint64_t length) {
  return text != nullptr && IsValidUtf8(std::string_view(text, length));
}

// True when every string and key in `node` is valid UTF-8. The depth of `node`
// was bounded before it was parsed, so the recursion is too.
bool StringsAreUtf8(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      return IsValidUtf8Text(text, length);
    }
    case PLIST_ARRAY:
      for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        if (!StringsAreUtf8(plist_array_get_item(node, i))) return false;
      }
      return true;
    case PLIST_DICT: {
      plist_dict_iter iterator = nullptr;
      plist_dict_new_iter(node, &iterator);
      bool valid = true;
      while (valid) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iterator, &key, &value);
        const std::unique_ptr<char, MallocDeleter> owned_key(key);
        if (value == nullptr) break;
        valid = key != nullptr && IsValidUtf8(key) && StringsAreUtf8(value);
      }
      free(iterator);
      return valid;
    }
    default:
      return true;
  }
}

// A value of the top-level dictionary, as far as JSON can carry it.
PropertyValue ValueOf(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      return std::string(text, length);
    }
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return value != 0;
    }
    case PLIST_UINT: {
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return static_cast<std::int64_t>(value);
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      // JSON has no form for infinities and NaN.
      if (!std::isfinite(value)) return std::monostate();
      return value;
    }
    default:
      return std::monostate();
  }
}

PropertyList TopLevelEntries(plist_t dictionary) {
  PropertyList entries;
  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(dictionary, &iterator);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(dictionary, iterator, &key, &value);
    const std::unique_ptr<char, MallocDeleter> owned_key(key);
    if (value == nullptr || key == nullptr) break;
    entries.insert_or_assign(std::string(key), ValueOf(value));
  }
  free(iterator);
  return entries;
}

}  // namespace

namespace linux_layer {

std::optional<PropertyList> ParsePropertyList(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxPropertyListBytes ||
      !ShapeIsAcceptable(bytes)) {
    return std::nullopt;
  }
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                    &root);
  const PlistPointer owned_root(root);
  if (root == nullptr || plist_get_node_type(root) != PLIST_DICT ||
      !StringsAreUtf8(root)) {
    return std::nullopt;
  }
  return TopLevelEntries(root);
}

}  // namespace linux_layer

std::optional<PropertyList> ReadPropertyList(const std::string& path) {
  const std::optional<std::string> bytes = ReadRegularFile(path);
  if (!bytes) return std::nullopt;
  return linux_layer::ParsePropertyList(*bytes);
}

}  // namespace appwarden::platform
