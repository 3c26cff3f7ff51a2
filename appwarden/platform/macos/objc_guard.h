// Every call of the macOS layer into Foundation or AppKit runs through Guarded:
// inside an autorelease pool of its own, so that whatever the call leaves
// autoreleased goes with it, and with every Objective-C exception caught and
// turned into the caller's fallback ("nothing" or "false"), so that no
// exception crosses platform.h. Objective-C++ only; no Objective-C object may
// be returned through it, since the pool is gone when it returns.
#ifndef APPWARDEN_PLATFORM_MACOS_OBJC_GUARD_H_
#define APPWARDEN_PLATFORM_MACOS_OBJC_GUARD_H_

#import <Foundation/Foundation.h>

#include <type_traits>

namespace appwarden::platform::macos_layer {

// The value of `body()`, or `fallback` when it throws.
template <typename Body>
std::invoke_result_t<Body&> Guarded(std::invoke_result_t<Body&> fallback, Body&& body) {
  @autoreleasepool {
    @try {
      return body();
    } @catch (...) {
      return fallback;
    }
  }
}

// Runs `body()`; what it throws is dropped, for calls that answer nothing.
template <typename Body>
void GuardedCall(Body&& body) {
  @autoreleasepool {
    @try {
      body();
    } @catch (...) {
    }
  }
}

}  // namespace appwarden::platform::macos_layer

#endif  // APPWARDEN_PLATFORM_MACOS_OBJC_GUARD_H_
