// The canonical form of a path on macOS, as the system makes it: NSURL's
// standardised path with its symbolic links resolved on the longest prefix that
// exists (a leading /private goes, as the system drops it), the rest appended
// unchanged.
#import <Foundation/Foundation.h>

#include <limits.h>
#include <unistd.h>

#include "foundation_text.h"
#include "objc_guard.h"
#include "platform/platform.h"
#include "platform/text_checks.h"

namespace appwarden::platform {
namespace {

using macos_layer::Guarded;
using macos_layer::PathOf;
using macos_layer::StringOf;
using macos_layer::Utf8Of;

std::string AbsolutePath(std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  char buffer[PATH_MAX];
  std::string absolute = getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
  if (!absolute.ends_with('/')) absolute += '/';
  absolute += path;
  return absolute;
}

// `url` with its symbolic links resolved on the longest prefix that exists and
// the rest appended unchanged. NSURL resolves links only in a path that exists
// as a whole (GNUstep leaves a link before a missing tail unresolved), so the
// missing tail is taken off first.
NSURL* ResolvedOnLongestExistingPrefix(NSURL* url) {
  NSMutableArray* missing = [NSMutableArray array];
  NSURL* prefix = url;
  while (!FileExists(Utf8Of(prefix.path).value_or("/")) && prefix.path.length > 1) {
    [missing insertObject:prefix.lastPathComponent atIndex:0];
    prefix = prefix.URLByDeletingLastPathComponent;
  }
  NSURL* resolved = [prefix URLByResolvingSymlinksInPath];
  for (NSString* component in missing) {
    resolved = [resolved URLByAppendingPathComponent:component];
  }
  return resolved;
}

}  // namespace

std::string CanonicalPath(std::string_view path) {
  const std::string absolute = AbsolutePath(path);
  // Bytes that name no file the system could hold stay as they are.
  if (HoldsNul(absolute)) return absolute;
  return Guarded(absolute, [&]() -> std::string {
    NSString* text = StringOf(absolute);
    if (text == nil) return absolute;
    NSURL* url =
        ResolvedOnLongestExistingPrefix([NSURL fileURLWithPath:text].URLByStandardizingPath);
    return PathOf(url).value_or(absolute);
  });
}

}  // namespace appwarden::platform
