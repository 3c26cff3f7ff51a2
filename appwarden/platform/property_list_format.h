// The two formats a property list may have, told from its first bytes before
// any reader sees them: binary, or XML in UTF-8. Foundation's readers also
// take OpenStep text, strings files and XML in other encodings; appwarden
// reads none of them, on any platform.
#ifndef APPWARDEN_PLATFORM_PROPERTY_LIST_FORMAT_H_
#define APPWARDEN_PLATFORM_PROPERTY_LIST_FORMAT_H_

#include <optional>
#include <string_view>

namespace appwarden::platform {

enum class PropertyListFormat { kXml, kBinary };

// The format of the property list `bytes`, or nothing when they can be
// neither: binary when they begin as a binary list does ("bplist0"); XML when
// they hold no NUL byte and begin with "<" after an optional UTF-8 byte order
// mark and optional white space, where an XML declaration stands first
// (nothing but the mark before it) and declares no encoding but UTF-8 (in any
// letter case). So OpenStep text, strings files, and XML in UTF-16, UTF-32 or
// any other declared encoding, with or without a byte order mark, are refused.
// Whether the bytes are a well-formed list of that format is left to the
// reader.
std::optional<PropertyListFormat> PropertyListFormatOf(std::string_view bytes);

}  // namespace appwarden::platform

#endif  // APPWARDEN_PLATFORM_PROPERTY_LIST_FORMAT_H_
