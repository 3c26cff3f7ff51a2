// The objects of a binary property list ("bplist0"), as Foundation's reader
// finds them (CoreFoundation's CFBinaryPList.c): the trailer and its checks,
// where each object lies and what its marker says, and one bounded walk over
// every object the top reaches. The one home of these facts: the shape guard
// before Foundation and the Linux reader both stand on it. What the objects
// are worth is each reader's.
#ifndef APPWARDEN_PLATFORM_BINARY_LIST_OBJECTS_H_
#define APPWARDEN_PLATFORM_BINARY_LIST_OBJECTS_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/binary_list_format.h"

namespace appwarden::platform::binary_list {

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
// references and offsets are at least one byte and wide enough for what they
// must reach (wider than eight bytes is allowed: only the low 64 bits count),
// and every offset lies before the table. Nothing when a check fails.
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

inline bool IsString(const Object& object) {
  return object.type == kAsciiType || object.type == kUtf16Type;
}

class BinaryList {
 public:
  BinaryList(std::string_view bytes, const Trailer& trailer)
      : bytes_(bytes), trailer_(trailer) {}

  const Trailer& trailer() const { return trailer_; }

  // The index of the object that reference `position` of `container` names;
  // nothing when there is no such object.
  std::optional<std::uint64_t> Reference(const Object& container,
                                         std::uint64_t position) const;

  // Object `index`, when it lies whole among the objects and is of a type the
  // format knows (__CFBinaryPlistCreateObjectFiltered checks the same bounds
  // and types). What it holds is checked by HoldsItsType.
  std::optional<Object> At(std::uint64_t index) const;

  // True when `object` holds what its type allows: an integer within range,
  // a keyed archiver's reference of at most 32 bits, ASCII text without a byte
  // above 0x7F (Foundation reads it as ASCII), whole UTF-16 text.
  bool HoldsItsType(const Object& object) const;

  // The bytes of a data, string or scalar object.
  std::string_view Contents(const Object& object) const {
    return bytes_.substr(object.contents, object.end - object.contents);
  }

 private:
  std::optional<Object> Fixed(Object object, std::uint64_t size) const;
  std::optional<Object> Counted(Object object,
                                std::uint64_t element_size) const;

  const std::string_view bytes_;
  const Trailer trailer_;
};

// Bounds of the walk. An object that lies below more than `depth` containers
// makes the walk stop and refuse the list. The nesting work stops growing just
// past its bound (at most 2^32 - 2); once the object count passes its bound
// (at most 65,534) the walk stops and answers that bound + 1, with the depth
// and nesting work as far as it went, so that a list of many objects costs
// no more memory than one just past the bound.
struct WalkLimits {
  std::uint64_t depth;
  std::uint64_t objects;
  std::uint64_t nesting_work;
};

// What the walk measured of everything the top object reaches.
struct Reach {
  // The most containers that any object lies below: 1 for a flat dictionary,
  // 0 for a scalar or empty top.
  std::uint64_t depth = 0;
  // Objects with every reference to a shared one counted as a copy.
  std::uint64_t objects = 0;
  // The levels of those objects added up, each counting the containers above
  // it: what a reader that compares an object with every one above it spends.
  std::uint64_t nesting_work = 0;
};

// Visits every object that the top object reaches, once per index, depth
// first on a stack of its own, reading each reference once. Nothing when an
// object is refused by At or HoldsItsType, a reference leads back to an open
// container (a cycle, which Foundation refuses), a dictionary key is a
// container (Foundation takes only strings, numbers, dates and data as keys),
// an object lies deeper than `limits.depth`, or two objects reached share a
// byte.
// Foundation reads each object at its offset and never asks whether objects
// overlap (__CFBinaryPlistCreateObjectFiltered; its cache of objects is keyed
// by offset, so two indexes at one offset are one object to it); no writer
// makes such a list, and one object's bytes read as another's is how a list
// shows one reader a value and a person another, so every layer refuses it.
// Costs time linear in the list's bytes, and memory linear in the objects.
std::optional<Reach> Walk(const BinaryList& list, const WalkLimits& limits);

}  // namespace appwarden::platform::binary_list

#endif  // APPWARDEN_PLATFORM_BINARY_LIST_OBJECTS_H_
