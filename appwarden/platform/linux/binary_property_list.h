// Reading a binary property list ("bplist0") that is already in memory: the
// trailer and offset table checked once, the object graph walked once without
// recursion, and only the values asked for read, by offset.
#ifndef APPWARDEN_PLATFORM_LINUX_BINARY_PROPERTY_LIST_H_
#define APPWARDEN_PLATFORM_LINUX_BINARY_PROPERTY_LIST_H_

#include <optional>
#include <span>
#include <string_view>

#include "platform/platform.h"

namespace appwarden::platform::linux_layer {

// The values of `keys` in the top-level dictionary of the binary property
// list `bytes`. Nothing when the trailer, the offset table or any object
// reachable from the top does not lie within the list as Foundation requires,
// an object is of no known type, a string is not ASCII or not whole UTF-16
// (a surrogate without its partner), an integer lies outside -2^63 to 2^64-1,
// objects refer to one another in a cycle or nest more than
// kMaxNestingDepth deep, the objects with each reference to a shared one
// counted as a copy are more than kMaxObjects, the objects reached take more
// bytes than the list holds (they overlap), or the top level is not a
// dictionary. Costs time linear in the size of the list.
std::optional<PropertyList> ParseBinaryPropertyList(
    std::string_view bytes, std::span<const std::string_view> keys);

}  // namespace appwarden::platform::linux_layer

#endif  // APPWARDEN_PLATFORM_LINUX_BINARY_PROPERTY_LIST_H_
