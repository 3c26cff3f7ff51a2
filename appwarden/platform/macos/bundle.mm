// Application bundles on macOS: NSBundle, whose executableURL knows the
// system's bundle layouts, with the Info.plist read once as the bundle is
// opened, by ReadPropertyList's rules. A list that those rules refuse is never
// handed to NSBundle, whose own reader would meet it unguarded.
#import <Foundation/Foundation.h>

#include <sys/stat.h>

#include "foundation_text.h"
#include "objc_guard.h"
#include "platform/bundle_layout.h"
#include "platform/platform.h"
#include "platform/text_checks.h"

namespace appwarden::platform {
namespace {

using macos_layer::Guarded;
using macos_layer::PathOf;
using macos_layer::StringOf;

bool IsDirectory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// True when the bundle at `path` has an Info.plist that ReadPropertyList
// refused: `info` is nothing, yet an item stands at the list's path.
bool HoldsRefusedList(const std::string& path, const std::optional<PropertyList>& info) {
  return !info && FileExists(InfoPlistPath(path));
}

}  // namespace

std::optional<std::string> Bundle::ExecutablePath() const {
  if (HoldsRefusedList(path_, info_)) return std::nullopt;
  return Guarded(std::optional<std::string>(), [&]() -> std::optional<std::string> {
    NSString* path = StringOf(path_);
    if (path == nil) return std::nullopt;
    std::optional<std::string> executable = PathOf([NSBundle bundleWithPath:path].executableURL);
    if (!executable || !FileExists(*executable)) return std::nullopt;
    return executable;
  });
}

std::optional<Bundle> OpenBundle(const std::string& path) {
  // NSBundle takes absolute paths only.
  if (!path.starts_with('/') || HoldsNul(path)) return std::nullopt;
  std::optional<PropertyList> info = ReadInfoPlist(path);
  if (HoldsRefusedList(path, info)) {
    if (!IsDirectory(path)) return std::nullopt;
    return Bundle(path, std::nullopt);
  }
  const bool opened = Guarded(false, [&] {
    NSString* text = StringOf(path);
    return text != nil && [NSBundle bundleWithPath:text] != nil;
  });
  if (!opened) return std::nullopt;
  return Bundle(path, std::move(info));
}

}  // namespace appwarden::platform
