// The bounds that every property list read by appwarden must keep, on either
// platform: how large the file is, how deep arrays and dictionaries nest, and
// how many objects the list holds. Real Info.plists are far inside each.
#ifndef APPWARDEN_PLATFORM_PROPERTY_LIST_BOUNDS_H_
#define APPWARDEN_PLATFORM_PROPERTY_LIST_BOUNDS_H_

#include <cstddef>
#include <cstdint>

namespace appwarden::platform {

// Larger files are not read at all.
inline constexpr std::size_t kMaxPropertyListBytes = 1 << 20;

// Arrays and dictionaries nested in one another. Foundation refuses a list
// whose objects lie more than 512 containers deep
// (_CFPropertyListMaxRecursionDepth in CoreFoundation's
// CFPropertyList_Internal.h, for macOS).
inline constexpr std::uint64_t kMaxNestingDepth = 512;

// Objects of a list: elements of an XML list, or objects of a binary list with
// each reference to a shared object counted as a copy. Real lists hold a few
// hundred.
inline constexpr std::uint64_t kMaxObjects = 1 << 14;

}  // namespace appwarden::platform

#endif  // APPWARDEN_PLATFORM_PROPERTY_LIST_BOUNDS_H_
