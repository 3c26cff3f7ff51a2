// Reading a property list: the file, then its bytes, XML or binary. Parsing is
// apart from reading the file, so that hostile bytes can be fed to it
// directly.
#ifndef APPWARDEN_PLATFORM_LINUX_PROPERTY_LIST_H_
#define APPWARDEN_PLATFORM_LINUX_PROPERTY_LIST_H_

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace appwarden::platform::linux_layer {

// The values of `keys` in the top-level dictionary of the property list
// `bytes`, by the rules of ReadPropertyList: nothing when the bytes are larger
// than 1 MiB, of neither format (PropertyListFormatOf), or refused by the
// reader of their format, ParseBinaryPropertyList or ParseXmlPropertyList.
// The whole list is checked, whatever the keys.
std::optional<PropertyList> ParsePropertyList(
    std::string_view bytes, std::span<const std::string_view> keys);

// False only when the property list `bytes` cannot hold a string equal to
// `text` (ASCII) anywhere: the text appears nowhere in the bytes as a binary
// list writes it (its bytes, or big-endian UTF-16), and, for XML, nothing could
// spell it otherwise (an entity or character reference, a comment or a CDATA
// section in the middle of it). Lets a search for one value pass over lists
// that cannot hold it without parsing them. True for any text that is not
// ASCII.
bool MayHoldString(std::string_view bytes, std::string_view text);

// The values of `keys` in the top-level dictionary of the property-list file
// at `path`, as ReadPropertyList, or nothing when the list cannot hold a
// string equal to `text` (MayHoldString). The file is read into `buffer`: a
// search past many lists keeps one buffer, whose pages are then touched once
// and not for every list.
std::optional<PropertyList> ReadPropertyListHolding(
    const std::string& path, std::string_view text,
    std::initializer_list<std::string_view> keys, std::string& buffer);

}  // namespace appwarden::platform::linux_layer

#endif  // APPWARDEN_PLATFORM_LINUX_PROPERTY_LIST_H_
