// The objects of a binary property list: the trailer read and checked once,
// each object found by its offset, and the walk that visits each object the
// top reaches once, so that a list costs what its bytes cost.
#include "platform/binary_list_objects.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/property_list_values.h"
#include "platform/read_steps.h"

namespace appwarden::platform::binary_list {

std::optional<Trailer> ReadTrailer(std::string_view bytes) {
  if (bytes.size() < kMinimumSize || !bytes.starts_with(kMagic)) {
    return std::nullopt;
  }
  const std::uint64_t at = bytes.size() - kTrailerSize;
  Trailer trailer;
  trailer.offset_size = static_cast<unsigned char>(bytes[at + 6]);
  trailer.reference_size = static_cast<unsigned char>(bytes[at + 7]);
  trailer.object_count = ReadBigEndian(bytes, at + 8, 8);
  trailer.root = ReadBigEndian(bytes, at + 16, 8);
  trailer.offset_table = ReadBigEndian(bytes, at + 24, 8);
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
  CountReadSteps(trailer.object_count);
  for (std::uint64_t index = 0; index < trailer.object_count; ++index) {
    const std::uint64_t offset =
        ReadBigEndian(bytes, trailer.offset_table + index * trailer.offset_size,
                      trailer.offset_size);
    if (offset >= trailer.offset_table) return std::nullopt;
  }
  return trailer;
}

std::optional<std::uint64_t> BinaryList::Reference(
    const Object& container, std::uint64_t position) const {
  CountReadSteps(1);
  const std::uint64_t index = ReadBigEndian(
      bytes_, container.contents + position * trailer_.reference_size,
      trailer_.reference_size);
  if (index >= trailer_.object_count) return std::nullopt;
  return index;
}

std::optional<Object> BinaryList::At(std::uint64_t index) const {
  CountReadSteps(1);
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

bool BinaryList::HoldsItsType(const Object& object) const {
  const std::string_view contents = Contents(object);
  switch (object.type) {
    case kIntegerType:
      return BinaryInteger(contents).has_value();
    case kUidType:
      return ReadBigEndian(contents, 0, contents.size()) <= UINT32_MAX;
    case kAsciiType: {
      CountReadSteps(contents.size());
      // Every byte is looked at, so that the loop runs without a branch.
      unsigned char bits = 0;
      for (const char byte : contents) bits |= static_cast<unsigned char>(byte);
      return bits <= 0x7F;
    }
    case kUtf16Type:
      return IsUtf16Text(contents);
    default:
      return true;
  }
}

// `object` with `size` bytes of contents after its marker, when they lie
// before the offset table.
std::optional<Object> BinaryList::Fixed(Object object,
                                        std::uint64_t size) const {
  if (size > trailer_.offset_table - object.contents) return std::nullopt;
  object.end = object.contents + size;
  return object;
}

// `object` with its count of elements of `element_size` bytes, from its
// marker or from the integer that follows it (of any width, as _readInt in
// CFBinaryPList.c takes it), when they lie before the offset table.
std::optional<Object> BinaryList::Counted(Object object,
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

namespace {

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

// The bytes of the objects that objects found so far lie on, one bit each.
class ByteClaims {
 public:
  // calloc: the pages of bytes that no object reached lies on are never
  // touched.
  explicit ByteClaims(std::uint64_t size)
      : words_(static_cast<std::uint64_t*>(
            std::calloc(size / 64 + 1, sizeof(std::uint64_t)))) {}
  bool Ready() const { return words_ != nullptr; }

  // Claims the bytes from `begin` to `end`; false when one of them is claimed
  // already. Costs a step per 64 bytes, and the claimed bytes are never
  // claimed again.
  bool Claim(std::uint64_t begin, std::uint64_t end) {
    CountReadSteps((end - begin) / 64 + 1);
    for (std::uint64_t at = begin; at < end;) {
      const std::uint64_t bit = at % 64;
      const std::uint64_t span = std::min<std::uint64_t>(64 - bit, end - at);
      const std::uint64_t mask =
          (span == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << span) - 1)
          << bit;
      std::uint64_t& word = words_.get()[at / 64];
      if ((word & mask) != 0) return false;
      word |= mask;
      at += span;
    }
    return true;
  }

 private:
  std::unique_ptr<std::uint64_t, FreeDeleter> words_;
};

// What the walk knows of one object index, in eight bytes: calloc gives every
// index kNew, and pages of indexes never reached are never touched.
struct Visit {
  enum State : std::uint16_t { kNew, kOpen, kDone };
  std::uint32_t nesting_work;
  std::uint16_t objects;
  // Levels of containers below the object: 0 for a scalar or an empty one.
  std::uint16_t height : 13;
  std::uint16_t container : 1;
  std::uint16_t state : 2;
};

// A container on the walk's stack, with the references it has followed and
// what it has measured of the objects below them.
struct Frame {
  Object object;
  std::uint64_t index;
  std::uint64_t next = 0;
  std::uint64_t height = 0;
  std::uint64_t objects = 1;
  std::uint64_t nesting_work = 0;
};

// The walk's saturating counts.
struct Caps {
  std::uint64_t depth;
  std::uint64_t objects;
  std::uint64_t nesting_work;
};

void AddChild(const Caps& caps, const Visit& child, Frame& frame) {
  frame.height = std::max<std::uint64_t>(frame.height, child.height + 1);
  frame.objects = std::min(frame.objects + child.objects, caps.objects);
  // Every object below the child lies one level deeper seen from the frame.
  frame.nesting_work =
      std::min(frame.nesting_work + child.nesting_work + child.objects,
               caps.nesting_work);
}

Visit Measured(const Frame& frame) {
  return Visit{static_cast<std::uint32_t>(frame.nesting_work),
               static_cast<std::uint16_t>(frame.objects),
               static_cast<std::uint16_t>(frame.height), 1, Visit::kDone};
}

}  // namespace

std::optional<Reach> Walk(const BinaryList& list, const WalkLimits& limits) {
  const Trailer& trailer = list.trailer();
  const Caps caps{std::min<std::uint64_t>(limits.depth, 0x1FFF),
                  std::min<std::uint64_t>(limits.objects, 0xFFFE) + 1,
                  std::min<std::uint64_t>(limits.nesting_work, 0xFFFFFFFE) + 1};
  const std::unique_ptr<Visit[], FreeDeleter> visits(
      static_cast<Visit*>(std::calloc(trailer.object_count, sizeof(Visit))));
  if (visits == nullptr) return std::nullopt;
  ByteClaims claims(trailer.offset_table);
  if (!claims.Ready()) return std::nullopt;
  // Object `index`, found, claimed and checked.
  const auto find = [&](std::uint64_t index) -> std::optional<Object> {
    std::optional<Object> object = list.At(index);
    if (!object || !claims.Claim(object->offset, object->end) ||
        !list.HoldsItsType(*object)) {
      return std::nullopt;
    }
    return object;
  };
  const std::optional<Object> root = find(trailer.root);
  if (!root) return std::nullopt;
  if (!IsContainer(*root)) return Reach{0, 1, 0};
  std::vector<Frame> stack;
  visits[trailer.root].state = Visit::kOpen;
  stack.push_back({*root, trailer.root});
  // The most containers that an object met so far lies below.
  std::uint64_t deepest = 1;
  while (true) {
    Frame& frame = stack.back();
    if (frame.objects >= caps.objects) {
      // Past the bound of objects: the rest cannot bring the count back.
      return Reach{deepest, caps.objects, frame.nesting_work};
    }
    if (frame.next == frame.object.count) {
      const Visit done = Measured(frame);
      visits[frame.index] = done;
      stack.pop_back();
      if (stack.empty()) {
        return Reach{done.height, done.objects, done.nesting_work};
      }
      AddChild(caps, done, stack.back());
      continue;
    }
    const bool key = frame.object.type == kDictionaryType &&
                     frame.next < frame.object.count / 2;
    const std::optional<std::uint64_t> child =
        list.Reference(frame.object, frame.next++);
    if (!child) return std::nullopt;
    Visit& visit = visits[*child];
    if (visit.state == Visit::kOpen) return std::nullopt;
    if (visit.state == Visit::kNew) {
      const std::optional<Object> object = find(*child);
      if (!object) return std::nullopt;
      if (IsContainer(*object)) {
        if (key || stack.size() > caps.depth) return std::nullopt;
        deepest = std::max<std::uint64_t>(deepest, stack.size());
        visit.state = Visit::kOpen;
        stack.push_back({*object, *child});
        continue;
      }
      visit = Visit{0, 1, 0, 0, Visit::kDone};
    }
    // The child lies below every container on the stack, and its deepest
    // object as many levels further down as the child's height.
    if ((key && visit.container != 0) ||
        stack.size() + visit.height > caps.depth)
      return std::nullopt;
    deepest = std::max<std::uint64_t>(deepest, stack.size() + visit.height);
    AddChild(caps, visit, frame);
  }
}

}  // namespace appwarden::platform::binary_list
