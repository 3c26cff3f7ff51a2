// Measures the shape of a property list before it is handed to libplist, which
// recurses once per level of nesting while it parses and frees, copies an
// object once for every reference to it in a binary list, and moves the rest of
// a string once for every entity reference in it. A list nested too deep, one
// that unfolds into too many objects, or one whose strings libplist would not
// hand back whole, is refused before libplist sees it.
#ifndef APPWARDEN_PLATFORM_LINUX_PROPERTY_LIST_SHAPE_H_
#define APPWARDEN_PLATFORM_LINUX_PROPERTY_LIST_SHAPE_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace appwarden::platform::linux_layer {

struct PropertyListShape {
  // Arrays and dictionaries nested in one another, 1 for a flat one.
  std::uint64_t depth = 0;
  // Objects once every reference is unfolded (binary), or elements (XML).
  std::uint64_t objects = 0;
  // Binary: the levels of the unfolded objects added up (each object counts
  // the containers above it), which libplist's time follows, since it compares
  // every object it makes with the objects above it. Saturates.
  std::uint64_t nesting_work = 0;
  // XML: the bytes libplist moves while it replaces entity and character
  // references, estimated as references times text length for each run of
  // text between two element tags.
  std::uint64_t entity_work = 0;
};

// The shape of a binary property list ("bplist00"), walking its object graph
// without recursion. Nothing when the list is malformed, refers to itself in a
// cycle, or holds a string that libplist would not hand back whole: one that
// holds a NUL character (libplist cuts it there, and aborts the program on such
// a dictionary key) or, in UTF-16, a surrogate without its partner (libplist
// drops it). The object count and the nesting work stop growing just past
// `object_limit` and `nesting_work_limit`.
std::optional<PropertyListShape> MeasureBinaryPropertyList(
    std::string_view bytes, std::uint64_t object_limit,
    std::uint64_t nesting_work_limit = UINT64_MAX - 1);

// The shape of an XML property list: how deep <array> and <dict> elements nest
// (an empty element such as "<array/>" does not), how many elements it holds,
// and its entity work. Comments, CDATA sections and processing instructions are
// skipped. Nothing when the text holds what cannot be measured without parsing
// a DTD: a document type declaration with an internal subset, or any other
// markup declaration (<!ENTITY ...>, <!ELEMENT ...>). The counts err on the
// high side for malformed text.
std::optional<PropertyListShape> MeasureXmlPropertyList(std::string_view text);

// True when the list measures within the bounds that keep any list cheap to
// parse: nesting, objects once every reference is unfolded, the binary nesting
// work and the XML entity work. Real lists are far inside every bound.
bool ShapeIsWithinBounds(std::string_view bytes);

}  // namespace appwarden::platform::linux_layer

#endif  // APPWARDEN_PLATFORM_LINUX_PROPERTY_LIST_SHAPE_H_
