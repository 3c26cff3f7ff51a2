// The binary property-list format as every reader here meets it: the header,
// the trailer, the object types and the big-endian integers that the trailer,
// the offset table and the references are written in. Foundation reads a list
// that begins "bplist0" whatever its eighth byte (CoreFoundation's
// CFBinaryPList.c, __CFBinaryPlistGetTopLevelInfo), so the magic is seven
// bytes.
#ifndef APPWARDEN_PLATFORM_BINARY_LIST_FORMAT_H_
#define APPWARDEN_PLATFORM_BINARY_LIST_FORMAT_H_

#include <cstdint>
#include <string_view>

namespace appwarden::platform::binary_list {

constexpr std::string_view kMagic = "bplist0";
constexpr std::uint64_t kHeaderSize = 8;
constexpr std::uint64_t kTrailerSize = 32;
// The header, the trailer and at least one object's marker.
constexpr std::uint64_t kMinimumSize = kHeaderSize + kTrailerSize + 1;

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

// The big-endian integer of `size` bytes at `at`, which the caller has checked
// lie within `bytes`; only its low 64 bits count, as in Foundation's reader
// (_getSizedInt in CFBinaryPList.c), whatever the size, so only its last
// eight bytes are read: a count or reference however wide costs the same.
inline std::uint64_t ReadBigEndian(std::string_view bytes, std::uint64_t at,
                                   std::uint64_t size) {
  std::uint64_t value = 0;
  for (std::uint64_t i = size > 8 ? size - 8 : 0; i < size; ++i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

}  // namespace appwarden::platform::binary_list

#endif  // APPWARDEN_PLATFORM_BINARY_LIST_FORMAT_H_
