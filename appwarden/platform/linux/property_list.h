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

// False only when the property list `bytes` cannot hold a string equal to
// `text` (ASCII) anywhere: the text appears nowhere in the bytes as a binary
// list writes it (its bytes, or big-endian UTF-16), and, for XML, nothing could
// spell it otherwise (an entity or character reference, a comment or a CDATA
// section in the middle of it). Lets a search for one value pass over lists
// that cannot hold it without parsing them. True for any text that is not
// ASCII.
bool MayHoldString(std::string_view bytes, std::string_view text);

// The top-level dictionary of the property-list file at `path`, as
// ReadPropertyList, or nothing when the list cannot hold a string equal to
// `text` (MayHoldString).
std::optional<PropertyList> ReadPropertyListHolding(const std::string& path,
                                                    std::string_view text);

}  // namespace appwarden::platform::linux_layer

#endif  // APPWARDEN_PLATFORM_LINUX_PROPERTY_LIST_H_
