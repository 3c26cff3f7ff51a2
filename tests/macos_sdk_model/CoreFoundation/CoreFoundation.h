/* A model of the few Core Foundation declarations that appwarden's macOS layer
 * uses, typed as Apple's SDK types them, for compile checks on Linux (see
 * doc/macos.md). Written from Apple's documentation pages
 * named beside each group; a build on a Mac uses the SDK and never this file.
 */
#ifndef HOSTUTILS_MACOS_SDK_MODEL_COREFOUNDATION_H_
#define HOSTUTILS_MACOS_SDK_MODEL_COREFOUNDATION_H_

#include <os/availability.h>
#include <stdbool.h>
#include <stdint.h>

/* An enumeration with a fixed underlying type in C++ and Objective-C (so an
 * int does not convert to it implicitly), and a set of options that is its
 * integer type in C++, so that options combine with |:
 * https://developer.apple.com/documentation/swift/grouping-related-objective-c-constants
 */
#if defined(__cplusplus) || __has_feature(objc_fixed_enum)
/* After the caller's "typedef": a throwaway name first, then the enumeration
 * declared with its type, named without "enum", and opened for its values. */
#define CF_ENUM(type, name)        \
  int hostutils_model_enum_##name; \
  enum name : type;                \
  typedef enum name name;          \
  enum name : type
#else
#define CF_ENUM(type, name) \
  type name;                \
  enum
#endif
#if defined(__cplusplus)
#define CF_OPTIONS(type, name) \
  type name;                   \
  enum : name
#else
#define CF_OPTIONS(type, name) CF_ENUM(type, name)
#endif

#if __has_feature(assume_nonnull)
#define CF_ASSUME_NONNULL_BEGIN _Pragma("clang assume_nonnull begin")
#define CF_ASSUME_NONNULL_END _Pragma("clang assume_nonnull end")
#else
#define CF_ASSUME_NONNULL_BEGIN
#define CF_ASSUME_NONNULL_END
#endif

#ifdef __cplusplus
extern "C" {
#endif

CF_ASSUME_NONNULL_BEGIN

/* https://developer.apple.com/documentation/corefoundation/cftyperef
 * https://developer.apple.com/documentation/corefoundation/cftypeid
 * https://developer.apple.com/documentation/corefoundation/cfindex */
typedef const void *CFTypeRef;
typedef unsigned long CFTypeID;
typedef signed long CFIndex;

/* https://developer.apple.com/documentation/corefoundation/cfgettypeid(_:) */
CFTypeID CFGetTypeID(CFTypeRef cf) API_AVAILABLE(macos(10.0));
/* https://developer.apple.com/documentation/corefoundation/cfbooleangettypeid()
 */
CFTypeID CFBooleanGetTypeID(void) API_AVAILABLE(macos(10.0));

CF_ASSUME_NONNULL_END

#ifdef __cplusplus
}
#endif

#endif
