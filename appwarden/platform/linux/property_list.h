// Parsing of a property list that is already in memory, apart from reading the
// file, so that hostile bytes can be fed to it directly.
#ifndef APPWARDEN_PLATFORM_LINUX_PROPERTY_LIST_H_
#define APPWARDEN_PLATFORM_LINUX_PROPERTY_LIST_H_

#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace appwarden::platform::linux_layer {

// The top-level dictionary of the property list `bytes` (XML or binary), by the
// rules of ReadPropertyList: nothing when the bytes are empty or larger than
// 1 MiB, nest too deep, unfold into too many objects, do not parse, hold a
// string that is not valid UTF-8, or are not a dictionary at their top level.
std::optional<PropertyList> ParsePropertyList(std::string_view bytes);

}  // namespace appwarden::platform::linux_layer

#endif  // APPWARDEN_PLATFORM_LINUX_PROPERTY_LIST_H_
