// Binary property lists, read by offset. The trailer and the offset table are
// checked as Foundation checks them (__CFBinaryPlistGetTopLevelInfo in
// CoreFoundation's CFBinaryPList.c); then every object that the top-level
// dictionary reaches is visited once, on a stack of our own, where its bounds,
// type and contents are checked, cycles and nesting found, and the objects
// counted as if every shared one were copied; last, only the values asked for
// are read. Nothing is ever unfolded, so a list costs what its bytes cost.
#include "binary_property_list.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "binary_list_objects.h"
#include "platform/property_list_bounds.h"
#include "platform/property_list_values.h"

namespace appwarden::platform::linux_layer {
namespace {

// What the walk knows of one object index.
struct Visit {
  enum State : std::uint8_t { kNew, kOpen, kDone };
  State state;
  bool container;
  // Levels of containers below the object, at most kMaxNestingDepth.
  std::uint16_t height;
  // The object and everything below it, each reference counted; at most
  // kMaxObjects.
  std::uint16_t objects;
};

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

// A container on the walk's stack, with the references it has followed.
struct Frame {
  std::uint64_t index;
  Object object;
  std::uint64_t next = 0;
  std::uint64_t height = 0;
  std::uint64_t objects = 1;
};

// Visits every object that `root` reaches, once per index, depth first on a
// stack of its own. False when an object is refused, a reference leads back to
// an open container (a cycle), an object lies more than kMaxNestingDepth
// containers deep on any path, a dictionary key is a container (Foundation
// takes only strings, numbers, dates and data as keys), the objects counted
// with every reference exceed kMaxObjects, or the objects visited take more
// bytes than the list has for objects, which only overlapping objects can.
bool WalkIsSound(const BinaryList& list, const Object& root) {
  const Trailer& trailer = list.trailer();
  // calloc: pages of indexes that are never reached are never touched.
  const std::unique_ptr<Visit[], FreeDeleter> visits(
      static_cast<Visit*>(std::calloc(trailer.object_count, sizeof(Visit))));
  if (visits == nullptr) return false;
  const std::uint64_t budget = trailer.offset_table - kHeaderSize;
  std::uint64_t spent = root.end - root.offset;
  std::vector<Frame> stack;
  visits[trailer.root] = {Visit::kOpen, true, 0, 0};
  stack.push_back({trailer.root, root});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.object.count) {
      visits[frame.index] = {Visit::kDone, true,
                             static_cast<std::uint16_t>(frame.height),
                             static_cast<std::uint16_t>(frame.objects)};
      const Frame done = frame;
      stack.pop_back();
      if (stack.empty()) break;
      Frame& parent = stack.back();
      parent.height = std::max(parent.height, done.height + 1);
      parent.objects += done.objects;
      if (parent.objects > kMaxObjects) return false;
      continue;
    }
    const bool key = frame.object.type == kDictionaryType &&
                     frame.next < frame.object.count / 2;
    const std::optional<std::uint64_t> child =
        list.Reference(frame.object, frame.next++);
    if (!child) return false;
    // The child lies below every container on the stack.
    const std::uint64_t depth = stack.size();
    Visit& visit = visits[*child];
    if (visit.state == Visit::kOpen) return false;
    if (visit.state == Visit::kNew) {
      const std::optional<Object> object = list.At(*child);
      if (!object || !list.HoldsItsType(*object) || depth > kMaxNestingDepth)
        return false;
      spent += object->end - object->offset;
      if (spent > budget) return false;
      if (IsContainer(*object)) {
        if (key) return false;
        visit = {Visit::kOpen, true, 0, 0};
        stack.push_back({*child, *object});
        continue;
      }
      visit = {Visit::kDone, false, 0, 1};
    }
    if ((key && visit.container) || depth + visit.height > kMaxNestingDepth)
      return false;
    frame.height = std::max<std::uint64_t>(frame.height, visit.height + 1);
    frame.objects += visit.objects;
    if (frame.objects > kMaxObjects) return false;
  }
  return true;
}

// The text of a string object, when it is one.
std::optional<std::string> TextOf(const BinaryList& list,
                                  const Object& object) {
  if (object.type == kAsciiType) return std::string(list.Contents(object));
  if (object.type == kUtf16Type) return Utf8OfUtf16(list.Contents(object));
  return std::nullopt;
}

double BigEndianReal(std::string_view bytes) {
  const std::uint64_t bits = ReadBigEndian(bytes, 0, bytes.size());
  if (bytes.size() == 4) {
    const auto narrow = static_cast<std::uint32_t>(bits);
    float value;
    std::memcpy(&value, &narrow, sizeof value);
    return value;
  }
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The value of a checked object, as far as JSON can carry it.
PropertyValue ValueOf(const BinaryList& list, const Object& object) {
  switch (object.type) {
    case kSimpleType:
      if (object.marker == kFalseMarker || object.marker == kTrueMarker)
        return object.marker == kTrueMarker;
      return std::monostate();
    case kIntegerType:
      return BinaryInteger(list.Contents(object)).value_or(std::monostate());
    case kRealType: {
      const double value = BigEndianReal(list.Contents(object));
      // JSON has no form for infinities and NaN.
      if (!std::isfinite(value)) return std::monostate();
      return value;
    }
    case kAsciiType:
    case kUtf16Type:
      return TextOf(list, object).value_or(std::string());
    default:
      return std::monostate();  // dates, data, references and containers
  }
}

bool IsWanted(std::span<const std::string_view> keys, std::string_view key) {
  for (const std::string_view wanted : keys) {
    if (key == wanted) return true;
  }
  return false;
}

}  // namespace

std::optional<PropertyList> ParseBinaryPropertyList(
    std::string_view bytes, std::span<const std::string_view> keys) {
  const std::optional<Trailer> trailer = ReadTrailer(bytes);
  if (!trailer) return std::nullopt;
  const BinaryList list(bytes, *trailer);
  // The root is a dictionary, which holds nothing to check but references.
  const std::optional<Object> root = list.At(trailer->root);
  if (!root || root->type != kDictionaryType || !WalkIsSound(list, *root))
    return std::nullopt;
  PropertyList entries;
  const std::uint64_t pairs = root->count / 2;
  for (std::uint64_t pair = 0; pair < pairs && entries.size() < keys.size();
       ++pair) {
    // Every reference and object was checked by the walk.
    const std::optional<Object> key_object =
        list.At(*list.Reference(*root, pair));
    // Keys that are no strings stay in the list but name no value asked for.
    std::optional<std::string> key = TextOf(list, *key_object);
    // Of a key that comes again, the first value counts, as in the dictionary
    // that Foundation builds (CFBasicHashAddValue keeps what it has).
    if (!key || !IsWanted(keys, *key) || entries.contains(*key)) continue;
    const std::optional<Object> value =
        list.At(*list.Reference(*root, pairs + pair));
    entries.emplace(std::move(*key), ValueOf(list, *value));
  }
  return entries;
}

}  // namespace appwarden::platform::linux_layer
