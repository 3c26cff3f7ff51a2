// Property lists on Linux, read with libplist (XML or binary). The file is read
// only when it is a regular file of at most 1 MiB, its shape is measured before
// libplist parses it, so that any such file costs a bounded time to accept or
// refuse, and every string in it must be whole and valid UTF-8. A run reads one
// bundle's list several times: a list read again unchanged is not parsed again.
#include "property_list.h"

#include <errno.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "property_list_shape.h"
#include "unique_fd.h"
#include "utf8.h"

namespace appwarden::platform {
namespace {

using linux_layer::UniqueFd;

constexpr std::size_t kMaxPropertyListBytes = 1 << 20;
struct PlistDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPointer = std::unique_ptr<void, PlistDeleter>;

struct MallocDeleter {
  void operator()(char* text) const { free(text); }
};

// The whole file when it is a regular file of at most kMaxPropertyListBytes.
// Opened without blocking, so that a FIFO or a device at the path is refused
// rather than waited on. Read straight into a buffer of the size the file has,
// so that a large list costs one copy and no regrowth.
std::optional<std::string> ReadRegularFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat status;
  if (!fd.valid() || fstat(fd.get(), &status) != 0 ||
      !S_ISREG(status.st_mode) ||
      status.st_size > static_cast<off_t>(kMaxPropertyListBytes)) {
    return std::nullopt;
  }
  // One byte more than the file holds, so that a file that grew is seen to.
  std::string contents(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == contents.size()) {
      // It grew: read on, up to one byte past the limit.
      if (contents.size() > kMaxPropertyListBytes) return std::nullopt;
      contents.resize(std::min(contents.size() * 2, kMaxPropertyListBytes + 1));
    }
    const ssize_t count =
        read(fd.get(), contents.data() + used, contents.size() - used);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    used += static_cast<std::size_t>(count);
  }
  contents.resize(used);
  return contents;
}

bool IsValidUtf8Text(const char* text, std::uint64_t length) {
  return text != nullptr && IsValidUtf8(std::string_view(text, length));
}

struct ArrayIteratorDeleter {
  void operator()(void* iterator) const { free(iterator); }
};

// One container on the walk of StringsAreUtf8, with its own iterator. libplist
// reaches an array's items by position only by counting from the first, so
// they are walked with an iterator.
struct Container {
  plist_t node;
  std::unique_ptr<void, ArrayIteratorDeleter> iterator;
};

Container Open(plist_t node) {
  void* iterator = nullptr;
  if (plist_get_node_type(node) == PLIST_ARRAY) {
    plist_array_iter array_iterator = nullptr;
    plist_array_new_iter(node, &array_iterator);
    iterator = array_iterator;
  } else {
    plist_dict_iter dict_iterator = nullptr;
    plist_dict_new_iter(node, &dict_iterator);
    iterator = dict_iterator;
  }
  return Container{node, std::unique_ptr<void, ArrayIteratorDeleter>(iterator)};
}

// The next item of `container`, or nothing at its end; false when a dictionary
// key is not valid UTF-8.
bool NextItem(Container& container, plist_t* item) {
  *item = nullptr;
  if (container.iterator == nullptr) return true;
  if (plist_get_node_type(container.node) == PLIST_ARRAY) {
    plist_array_next_item(container.node, container.iterator.get(), item);
    return true;
  }
  char* key = nullptr;
  plist_dict_next_item(container.node, container.iterator.get(), &key, item);
  const std::unique_ptr<char, MallocDeleter> owned_key(key);
  return *item == nullptr || (key != nullptr && IsValidUtf8(key));
}

// True when every string and key in `node` is valid UTF-8. The walk keeps its
// own stack, so that no nesting can exhaust the thread's.
bool StringsAreUtf8(plist_t root) {
  std::vector<Container> stack;
  plist_t node = root;
  for (;;) {
    if (node != nullptr) {
      switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
          std::uint64_t length = 0;
          const char* text = plist_get_string_ptr(node, &length);
          if (!IsValidUtf8Text(text, length)) return false;
          break;
        }
        case PLIST_ARRAY:
        case PLIST_DICT:
          stack.push_back(Open(node));
          break;
        default:
          break;
      }
    }
    if (stack.empty()) return true;
    if (!NextItem(stack.back(), &node)) return false;
    if (node == nullptr) stack.pop_back();
  }
}

// True when the integer `node`, whose value read as unsigned is 2^63 or more,
// was written as a negative number. libplist keeps that distinction but offers
// no call to read it; its XML writer shows it as a minus sign.
bool IsNegativeInteger(plist_t node) {
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  const std::unique_ptr<char, MallocDeleter> owned_xml(xml);
  return xml != nullptr && std::string_view(xml, length).find("<integer>-") !=
                               std::string_view::npos;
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
      if (value <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(value);
      if (IsNegativeInteger(node)) return static_cast<std::int64_t>(value);
      return value;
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

// Lists parsed earlier in this run (the process), by path. An entry is handed
// out again only for the same path and the very same bytes, just read: parsing
// is a function of the bytes alone, so the answer is what parsing them again
// would give, however the file changed in between, and what is on disk is
// still what every caller sees. Small lists only, so that what is kept stays
// small; real lists are a few KiB.
class ParsedLists {
 public:
  std::optional<PropertyList> Parse(const std::string& path,
                                    const std::string& bytes) {
    if (bytes.size() > kMaxKeptBytes)
      return linux_layer::ParsePropertyList(bytes);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto found = lists_.find(path);
      if (found != lists_.end() && found->second.bytes == bytes) {
        return found->second.list;
      }
    }
    // Parsed unlocked: a thread that opens an application reads lists too.
    std::optional<PropertyList> list = linux_layer::ParsePropertyList(bytes);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (lists_.size() < kMaxKeptLists || lists_.contains(path))
      lists_.insert_or_assign(path, Entry{bytes, list});
    return list;
  }

 private:
  static constexpr std::size_t kMaxKeptBytes = 64 << 10;
  static constexpr std::size_t kMaxKeptLists = 32;
  struct Entry {
    std::string bytes;
    std::optional<PropertyList> list;
  };
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> lists_;
};

// Never destroyed: a thread that opens an application may still be reading a
// list while the program exits.
ParsedLists& ParsedListsOfThisRun() {
  static ParsedLists* const lists = new ParsedLists;
  return *lists;
}

}  // namespace

namespace linux_layer {

std::optional<PropertyList> ParsePropertyList(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxPropertyListBytes ||
      !linux_layer::ShapeIsWithinBounds(bytes)) {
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

bool MayHoldString(std::string_view bytes, std::string_view text) {
  if (text.empty() || bytes.find(text) != std::string_view::npos) return true;
  std::string utf16;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
    utf16 += '\0';
    utf16 += c;
  }
  if (bytes.starts_with("bplist")) {
    return bytes.find(utf16) != std::string_view::npos;
  }
  for (std::string_view spelling : {"&", "<!--", "<![CDATA["}) {
    if (bytes.find(spelling) != std::string_view::npos) return true;
  }
  return false;
}

std::optional<PropertyList> ReadPropertyListHolding(const std::string& path,
                                                    std::string_view text) {
  const std::optional<std::string> contents = ReadRegularFile(path);
  if (!contents || !MayHoldString(*contents, text)) return std::nullopt;
  return ParsedListsOfThisRun().Parse(path, *contents);
}

}  // namespace linux_layer

std::optional<PropertyList> ReadPropertyList(const std::string& path) {
  const std::optional<std::string> contents = ReadRegularFile(path);
  if (!contents) return std::nullopt;
  return ParsedListsOfThisRun().Parse(path, *contents);
}

}  // namespace appwarden::platform
