// Measures the shape of a property list before the macOS layer hands it to
// Foundation, whose readers recurse once per level of nesting: a list nested
// too deep, one that unfolds into too many objects, one that a reader could
// spend long on (deep objects under many references, long strings of many
// entity references), or one holding a string that UTF-8 cannot carry, is
// refused before Foundation sees it. Plain C++; its nesting and object bounds
// are those of property_list_bounds.h, which the Linux readers keep too.
#ifndef APPWARDEN_PLATFORM_PROPERTY_LIST_SHAPE_H_
#define APPWARDEN_PLATFORM_PROPERTY_LIST_SHAPE_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace appwarden::platform {

struct PropertyListShape {
  // The most arrays and dictionaries that any object or element lies in, 1
  // for a flat one.
  std::uint64_t depth = 0;
  // Objects once every reference is unfolded (binary), or elements (XML).
  std::uint64_t objects = 0;
  // Binary: the levels of the unfolded objects added up (each object counts
  // the containers above it). Saturates.
  std::uint64_t nesting_work = 0;
  // XML: entity and character references times text length, for each run of
  // text between two element tags.
  std::uint64_t entity_work = 0;
};

// The shape of a binary property list ("bplist00"), measured by the walk of
// the one object layer (binary_list::Walk), which the Linux reader takes too:
// nothing when the walk refuses the list (malformed, a cycle, a string UTF-8
// cannot carry, an integer the integer rule refuses, objects that share
// bytes, and the rest it lists) or an object lies more than kMaxNestingDepth
// + 1 containers deep. The object count and the nesting work stop growing just
// past `object_limit` and `nesting_work_limit`.
std::optional<PropertyListShape> MeasureBinaryPropertyList(
    std::string_view bytes, std::uint64_t object_limit,
    std::uint64_t nesting_work_limit = UINT64_MAX - 1);

// The shape of an XML property list: how deep <array> and <dict> elements nest
// (an empty element such as "<array/>" does not), how many elements it holds,
// and its entity work. Comments, CDATA sections and processing instructions are
// skipped. Nothing when the text holds what cannot be measured without parsing
// a DTD: a document type declaration with an internal subset, or any other
// markup declaration (<!ENTITY ...>, <!ELEMENT ...>); or a processing
// instruction that readers could end in different places: one that holds "<"
// or ">", or a quote that it does not close; or anything but white space,
// comments and processing instructions after the document element, which
// Foundation's reader would pass over. The counts err on the high side for
// malformed text.
std::optional<PropertyListShape> MeasureXmlPropertyList(std::string_view text);

// True when the list measures within the bounds that keep any list cheap to
// parse: nesting, objects once every reference is unfolded, the binary nesting
// work and the XML entity work. Real lists are far inside every bound.
bool ShapeIsWithinBounds(std::string_view bytes);

}  // namespace appwarden::platform

#endif  // APPWARDEN_PLATFORM_PROPERTY_LIST_SHAPE_H_
