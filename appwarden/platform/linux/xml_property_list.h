// Reading an XML property list that is already in memory, with expat: one
// pass, no recursion, and nothing kept but the values asked for.
#ifndef APPWARDEN_PLATFORM_LINUX_XML_PROPERTY_LIST_H_
#define APPWARDEN_PLATFORM_LINUX_XML_PROPERTY_LIST_H_

#include <optional>
#include <span>
#include <string_view>

#include "platform/platform.h"

namespace appwarden::platform::linux_layer {

// The values of `keys` in the top-level dictionary of the XML property list
// `text`. Nothing when the text is not a well-formed XML document in UTF-8,
// declares another encoding, holds a document type declaration with an
// internal subset or a reference to an entity that XML does not predefine, is
// not a property list as Foundation reads one (known elements only, a key
// before every value of a dictionary, values spelled as each type requires),
// nests arrays and dictionaries more than kMaxNestingDepth deep, holds more
// than kMaxObjects elements, or is not a dictionary at its top level. Costs
// time linear in the size of the text.
std::optional<PropertyList> ParseXmlPropertyList(
    std::string_view text, std::span<const std::string_view> keys);

}  // namespace appwarden::platform::linux_layer

#endif  // APPWARDEN_PLATFORM_LINUX_XML_PROPERTY_LIST_H_
