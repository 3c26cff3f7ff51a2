// Measures the shape of a property list before it is handed to libplist, which
// recurses once per level of nesting while it parses and frees, and copies an
// object once for every reference to it in a binary list. A list nested too
// deep, or one whose shared references unfold into too many objects, is refused
// before libplist sees it.
#ifndef APPWARDEN_PLATFORM_LINUX_PROPERTY_LIST_SHAPE_H_
#define APPWARDEN_PLATFORM_LINUX_PROPERTY_LIST_SHAPE_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace appwarden::platform::linux_layer {

struct PropertyListShape {
  std::uint64_t depth =
      0;  // arrays and dictionaries nested in one another, 1 for a flat one
  std::uint64_t objects =
      0;  // objects once every reference is unfolded (saturates)
};

// The shape of a binary property list ("bplist00"), walking its object graph
// without recursion. Nothing when the list is malformed, refers to itself in a
// cycle, or has a dictionary key that holds a NUL character (which libplist
// cannot hand back without aborting the program). The object count stops
// growing just past `object_limit`.
std::optional<PropertyListShape> MeasureBinaryPropertyList(
    std::string_view bytes, std::uint64_t object_limit);

// How deep <array> and <dict> elements nest in an XML property list. Comments,
// CDATA sections, processing instructions and declarations are skipped, and an
// empty element
// ("<array/>") does not nest. The count errs on the high side for malformed
// text.
std::uint64_t XmlNestingDepth(std::string_view text);

}  // namespace appwarden::platform::linux_layer

#endif  // APPWARDEN_PLATFORM_LINUX_PROPERTY_LIST_SHAPE_H_
