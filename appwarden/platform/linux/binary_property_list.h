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
// list `bytes`. Nothing when the top level is not a dictionary or the walk of
// the one object layer refuses the list (binary_list::Walk: the trailer, the
// offset table or an object reached does not lie within the list as Foundation
// requires, an object is of no known type, a string is not ASCII or not whole
// UTF-16, an integer lies outside -2^63 to 2^64-1, a cycle, a container as a
// key, two objects that share bytes, an object more than kMaxNestingDepth
// containers deep), or the objects with each reference to a shared one counted
// as a copy are more than kMaxObjects. Costs time linear in the size of the
// list.
std::optional<PropertyList> ParseBinaryPropertyList(
    std::string_view bytes, std::span<const std::string_view> keys);

}  // namespace appwarden::platform::linux_layer

#endif  // APPWARDEN_PLATFORM_LINUX_BINARY_PROPERTY_LIST_H_
