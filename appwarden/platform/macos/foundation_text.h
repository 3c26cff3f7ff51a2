// Text between C++ and Foundation: UTF-8 bytes to NSString and back, and the
// path of a file URL. Objective-C++ only.
#ifndef APPWARDEN_PLATFORM_MACOS_FOUNDATION_TEXT_H_
#define APPWARDEN_PLATFORM_MACOS_FOUNDATION_TEXT_H_

#import <Foundation/Foundation.h>

#include <optional>
#include <string>
#include <string_view>

namespace appwarden::platform::macos_layer {

// The NSString of UTF-8 `bytes`, or nil when they are not UTF-8.
NSString* StringOf(std::string_view bytes);

// The UTF-8 bytes of `text`, or nothing when it is not a string or holds what
// UTF-8 cannot carry (a lone surrogate). NUL characters are kept.
std::optional<std::string> Utf8Of(id text);

// The path of a file URL, or nothing.
std::optional<std::string> PathOf(NSURL* url);

}  // namespace appwarden::platform::macos_layer

#endif  // APPWARDEN_PLATFORM_MACOS_FOUNDATION_TEXT_H_
