// The objects of a binary property list ("bplist0"), found by offset: the
// trailer and its checks, the object types, and where each object lies and
// what its marker says, as Foundation's reader finds them (CoreFoundation's
// CFBinaryPList.c). What the objects are worth is the reader's.
#ifndef APPWARDEN_PLATFORM_LINUX_BINARY_LIST_OBJECTS_H_
#define APPWARDEN_PLATFORM_LINUX_BINARY_LIST_OBJECTS_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/binary_list_format.h"
#include "platform/property_list_values.h"

namespace appwarden::platform::linux_layer {

// The format's names are the vocabulary of every file of this reader.
using namespace binary_list;

// The trailer's facts, checked against the list.
struct Trailer {
  std::uint64_t offset_size = 0;
  std::uint64_t reference_size = 0;
  std::uint64_t object_count = 0;
  std::uint64_t root = 0;
  std::uint64_t offset_table = 0;  // where the objects end
};

// The trailer of the binary list `bytes`, checked as
// __CFBinaryPlistGetTopLevelInfo checks it, in its order: the table of
// offsets fills the space between the objects and the trailer exactly,
// references and offsets are wide enough for what they must reach, and every
// offset lies before the table. Nothing when a check fails.
std::optional<Trailer> ReadTrailer(std::string_view bytes);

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

inline bool IsContainer(const Object& object) {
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
    const std::uint64_t index = ReadBigEndian(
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
    object.offset = ReadBigEndian(
        bytes_, trailer_.offset_table + index * trailer_.offset_size,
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
        return ReadBigEndian(contents, 0, contents.size()) <= UINT32_MAX;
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
      object.count = ReadBigEndian(bytes_, object.contents + 1, size);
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

}  // namespace appwarden::platform::linux_layer

#endif  // APPWARDEN_PLATFORM_LINUX_BINARY_LIST_OBJECTS_H_
