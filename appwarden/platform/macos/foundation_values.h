// Foundation's property-list objects as the values platform.h carries, by the
// rules every layer keeps: strings only as valid UTF-8, integers by the
// integer rule, booleans told apart from numbers. Objective-C++ only.
#ifndef APPWARDEN_PLATFORM_MACOS_FOUNDATION_VALUES_H_
#define APPWARDEN_PLATFORM_MACOS_FOUNDATION_VALUES_H_

#import <Foundation/Foundation.h>

#include "platform/platform.h"

namespace appwarden::platform::macos_layer {

// The value of a property-list object: a string whose UTF-8 form is valid, a
// boolean (a CFBoolean, whatever number it also is), a finite real, or an
// integer by the integer rule (IntegerValue), 2^63 and more unsigned as
// Foundation keeps them; std::monostate for anything else.
PropertyValue ValueOf(id value);

// True when every string and key in `node`, at any depth, converts to UTF-8.
// Recursive: the depth must have been bounded before (ShapeIsWithinBounds).
bool StringsAreUtf8(id node);

}  // namespace appwarden::platform::macos_layer

#endif  // APPWARDEN_PLATFORM_MACOS_FOUNDATION_VALUES_H_
