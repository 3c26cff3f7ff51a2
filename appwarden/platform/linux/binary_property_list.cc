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

#include "property_list_bounds.h"
#include "property_list_values.h"

namespace appwarden::platform::linux_layer {
namespace {

// "bplist0" and one byte more, which Foundation does not look at.
constexpr std::string_view kMagic = "bplist0";
constexpr std::uint64_t kHeaderSize = 8;
constexpr std::uint64_t kTrailerSize = 32;

// Object types: the high nibble of an object's marker byte.
constexpr unsigned kSimpleType = 0x0;  // null, false, true
constexpr unsigned kIntegerType = 0x1;
constexpr unsigned kRealType = 0x2;
constexpr unsigned kDateType = 0x3;
constexpr unsigned kDataType = 0x4;
constexpr unsigned kAsciiType = 0x5;
constexpr unsigned kUtf16Type = 0x6;
constexpr unsigned kUidType = 0x8;
constexpr unsigned kArrayType = 0xA;
constexpr unsigned kSetType = 0xC;
constexpr unsigned kDictionaryType = 0xD;

constexpr unsigned char kFalseMarker = 0x08;
constexpr unsigned char kTrueMarker = 0x09;
constexpr unsigned char kDateMarker = 0x33;
// A count too large for its nibble follows the marker as an integer object.
constexpr unsigned kCountFollows = 0xF;

// The big-endian integer of `size` bytes at `at`; only its low 64 bits count,
// as in Foundation's reader, whatever the size.
std::uint64_t ReadSized(std::string_view bytes, std::uint64_t at,
                        std::uint64_t size) {
  std::uint64_t value = 0;
  for (std::uint64_t i = 0; i < size; ++i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// The trailer's facts, checked against the list.
struct Trailer {
  std::uint64_t offset_size = 0;
  std::uint64_t reference_size = 0;
  std::uint64_t object_count = 0;
  std::uint64_t root = 0;
  std::uint64_t offset_table = 0;  // where the objects end
};

// __CFBinaryPlistGetTopLevelInfo's checks, in its order: the table of offsets
// fills the space between the objects and the trailer exactly, references and
// offsets are wide enough for what they must reach, and every offset lies
// before the table.
std::optional<Trailer> ReadTrailer(std::string_view bytes) {
  if (bytes.size() < kTrailerSize + kHeaderSize + 1 ||
      !bytes.starts_with(kMagic)) {
    return std::nullopt;
  }
  const std::uint64_t at = bytes.size() - kTrailerSize;
  Trailer trailer;
  trailer.offset_size = static_cast<unsigned char>(bytes[at + 6]);
  trailer.reference_size = static_cast<unsigned char>(bytes[at + 7]);
  trailer.object_count = ReadSized(bytes, at + 8, 8);
  trailer.root = ReadSized(bytes, at + 16, 8);
  trailer.offset_table = ReadSized(bytes, at + 24, 8);
  if (trailer.object_count < 1 || trailer.root >= trailer.object_count ||
      trailer.offset_table <= kHeaderSize || trailer.offset_table >= at ||
      trailer.offset_size < 1 || trailer.reference_size < 1 ||
      trailer.object_count >
          (at - trailer.offset_table) / trailer.offset_size ||
      trailer.offset_table + trailer.object_count * trailer.offset_size != at) {
    return std::nullopt;
  }
  const auto reaches = [](std::uint64_t size, std::uint64_t value) {
    return size >= 8 || value < std::uint64_t{1} << (8 * size);
  };
  if (!reaches(trailer.reference_size, trailer.object_count) ||
      !reaches(trailer.offset_size, trailer.offset_table)) {
    return std::nullopt;
  }
  for (std::uint64_t index = 0; index < trailer.object_count; ++index) {
    const std::uint64_t offset =
        ReadSized(bytes, trailer.offset_table + index * trailer.offset_size,
                  trailer.offset_size);
    if (offset >= trailer.offset_table) return std::nullopt;
  }
  return trailer;
}

// One object, found at its offset and checked.
struct Object {
  unsigned type = 0;
  unsigned char marker = 0;
  std::uint64_t offset = 0;
  // Where the contents (bytes, code units or references) begin, and how many
  // there are: references count keys and values for a dictionary.
  std::uint64_t contents = 0;
  std::uint64_t count = 0;
  std::uint64_t end = 0;  // just past the object
};

bool IsContainer(const Object& object) {
  return object.type == kArrayType || object.type == kSetType ||
         object.type == kDictionaryType;
}

class BinaryList {
 public:
  BinaryList(std::string_view bytes, const Trailer& trailer)
      : bytes_(bytes), trailer_(trailer) {}

  const Trailer& trailer() const { return trailer_; }
  std::string_view bytes() const { return bytes_; }

  // The index of the object that reference `position` of `container` names;
  // nothing when there is no such object.
  std::optional<std::uint64_t> Reference(const Object& container,
                                         std::uint64_t position) const {
    const std::uint64_t index = ReadSized(
        bytes_, container.contents + position * trailer_.reference_size,
        trailer_.reference_size);
    if (index >= trailer_.object_count) return std::nullopt;
    return index;
  }

  // Object `index`, when it lies whole among the objects and is of a type the
  // format knows (__CFBinaryPlistCreateObject in CFBinaryPList.c checks the
  // same bounds and types). What it holds is checked by HoldsItsType.
  std::optional<Object> At(std::uint64_t index) const {
    Object object;
    object.offset =
        ReadSized(bytes_, trailer_.offset_table + index * trailer_.offset_size,
                  trailer_.offset_size);
    if (object.offset < kHeaderSize) return std::nullopt;
    object.marker = static_cast<unsigned char>(bytes_[object.offset]);
    object.type = object.marker >> 4;
    const unsigned nibble = object.marker & 0xF;
    object.contents = object.offset + 1;
    switch (object.type) {
      case kSimpleType:
        if (nibble != 0 && object.marker != kFalseMarker &&
            object.marker != kTrueMarker) {
          return std::nullopt;
        }
        return Fixed(object, 0);
      case kIntegerType:
        // 1, 2, 4, 8 or 16 bytes.
        if (nibble > 4) return std::nullopt;
        return Fixed(object, std::uint64_t{1} << nibble);
      case kRealType:
        if (nibble != 2 && nibble != 3) return std::nullopt;
        return Fixed(object, std::uint64_t{1} << nibble);
      case kDateType:
        if (object.marker != kDateMarker) return std::nullopt;
        return Fixed(object, 8);
      case kUidType:
        return Fixed(object, nibble + 1);
      case kDataType:
      case kAsciiType:
        return Counted(object, 1);
      case kUtf16Type:
        return Counted(object, 2);
      case kArrayType:
      case kSetType:
        return Counted(object, trailer_.reference_size);
      case kDictionaryType: {
        std::optional<Object> dictionary =
            Counted(object, 2 * trailer_.reference_size);
        if (dictionary) dictionary->count *= 2;
        return dictionary;
      }
      default:
        return std::nullopt;
    }
  }

  // True when `object` holds what its type allows: an integer within range,
  // a keyed archiver's reference of at most 32 bits, ASCII text without a byte
  // above 0x7F (Foundation reads it as ASCII), whole UTF-16 text.
  bool HoldsItsType(const Object& object) const {
    const std::string_view contents = Contents(object);
    switch (object.type) {
      case kIntegerType:
        return BinaryInteger(contents).has_value();
      case kUidType:
        return ReadSized(contents, 0, contents.size()) <= UINT32_MAX;
      case kAsciiType: {
        // Every byte is looked at, so that the loop runs without a branch.
        unsigned char bits = 0;
        for (const char byte : contents)
          bits |= static_cast<unsigned char>(byte);
        return bits <= 0x7F;
      }
      case kUtf16Type:
        return IsUtf16Text(contents);
      default:
        return true;
    }
  }

  // The bytes of a data, string or scalar object.
  std::string_view Contents(const Object& object) const {
    return bytes_.substr(object.contents, object.end - object.contents);
  }

 private:
  // `object` with `size` bytes of contents after its marker, when they lie
  // before the offset table.
  std::optional<Object> Fixed(Object object, std::uint64_t size) const {
    if (size > trailer_.offset_table - object.contents) return std::nullopt;
    object.end = object.contents + size;
    return object;
  }

  // `object` with its count of elements of `element_size` bytes, from its
  // marker or from the integer that follows it, when they lie before the
  // offset table.
  std::optional<Object> Counted(Object object,
                                std::uint64_t element_size) const {
    const std::uint64_t limit = trailer_.offset_table;
    object.count = object.marker & 0xF;
    if (object.count == kCountFollows) {
      if (object.contents >= limit) return std::nullopt;
      const auto count_marker =
          static_cast<unsigned char>(bytes_[object.contents]);
      const std::uint64_t size = std::uint64_t{1} << (count_marker & 0xF);
      if (count_marker >> 4 != kIntegerType ||
          size > limit - object.contents - 1) {
        return std::nullopt;
      }
      object.count = ReadSized(bytes_, object.contents + 1, size);
      object.contents += 1 + size;
    }
    if (object.count > (limit - object.contents) / element_size)
      return std::nullopt;
    object.end = object.contents + object.count * element_size;
    return object;
  }

  const std::string_view bytes_;
  const Trailer trailer_;
};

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
  const std::uint64_t bits = ReadSized(bytes, 0, bytes.size());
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

bool IsBinaryPropertyList(std::string_view bytes) {
  return bytes.starts_with(kMagic);
}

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
