// Binary property lists, read by offset on the one object layer
// (platform/binary_list_objects.h): the trailer checked, every object the
// top-level dictionary reaches walked once; last, the root's keys are compared
// with the names asked for without building their text, and only the values
// asked for are read, each once. Nothing is ever unfolded or decoded twice, so
// a list costs what its bytes cost.
#include "binary_property_list.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/binary_list_objects.h"
#include "platform/property_list_bounds.h"
#include "platform/property_list_values.h"
#include "platform/read_steps.h"

namespace appwarden::platform::linux_layer {
namespace {

using namespace binary_list;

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
      CountReadSteps(object.count);
      return std::string(list.Contents(object));
    case kUtf16Type:
      return Utf8OfUtf16(list.Contents(object)).value_or(std::string());
    default:
      return std::monostate();  // dates, data, references and containers
  }
}

// True when the string object `key` spells `name`, found without building the
// key's text: an ASCII key is compared byte for byte; a UTF-16 key is decoded
// only when it has no more code units than `name` has bytes, which every
// spelling of `name` in UTF-16 keeps.
bool Spells(const BinaryList& list, const Object& key, std::string_view name) {
  const std::string_view contents = list.Contents(key);
  if (key.type == kAsciiType) {
    CountReadSteps(1 + (contents.size() == name.size() ? name.size() : 0));
    return contents == name;
  }
  if (key.type != kUtf16Type || key.count > name.size()) return false;
  const std::optional<std::string> text = Utf8OfUtf16(contents);
  return text && *text == name;
}

}  // namespace

std::optional<PropertyList> ParseBinaryPropertyList(
    std::string_view bytes, std::span<const std::string_view> keys) {
  const std::optional<Trailer> trailer = ReadTrailer(bytes);
  if (!trailer) return std::nullopt;
  const BinaryList list(bytes, *trailer);
  const std::optional<Object> root = list.At(trailer->root);
  if (!root || root->type != kDictionaryType) return std::nullopt;
  const std::optional<Reach> reach =
      Walk(list, {kMaxNestingDepth, kMaxObjects, UINT64_MAX});
  if (!reach || reach->objects > kMaxObjects) return std::nullopt;
  PropertyList entries;
  const std::uint64_t pairs = root->count / 2;
  for (std::uint64_t pair = 0; pair < pairs && entries.size() < keys.size();
       ++pair) {
    // Every reference and object was checked by the walk. Keys that are no
    // strings stay in the list but name no value asked for.
    const std::optional<Object> key = list.At(*list.Reference(*root, pair));
    if (!IsString(*key)) continue;
    for (const std::string_view name : keys) {
      // Of a key that comes again, the first value counts, as in the
      // dictionary that Foundation builds (CFBasicHashAddValue keeps what it
      // has).
      if (!Spells(list, *key, name) || entries.contains(name)) continue;
      const std::optional<Object> value =
          list.At(*list.Reference(*root, pairs + pair));
      entries.emplace(std::string(name), ValueOf(list, *value));
      break;
    }
  }
  return entries;
}

}  // namespace appwarden::platform::linux_layer
