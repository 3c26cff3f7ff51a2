// Property lists on macOS: the file is read and checked by the rules every
// layer keeps (a regular file of at most 1 MiB, XML or binary only, within the
// shape bounds), then parsed by Foundation, which must find the same format;
// the keys asked for are kept, by the value rules of foundation_values.
#import <Foundation/Foundation.h>

#include <algorithm>
#include <string>

#include "foundation_text.h"
#include "foundation_values.h"
#include "objc_guard.h"
#include "platform/platform.h"
#include "platform/property_list_bounds.h"
#include "platform/property_list_format.h"
#include "platform/property_list_shape.h"
#include "platform/regular_file.h"

namespace appwarden::platform {
namespace {

using macos_layer::Guarded;
using macos_layer::StringsAreUtf8;
using macos_layer::Utf8Of;
using macos_layer::ValueOf;

NSPropertyListFormat FoundationFormat(PropertyListFormat format) {
  return format == PropertyListFormat::kBinary ? NSPropertyListBinaryFormat_v1_0
                                               : NSPropertyListXMLFormat_v1_0;
}

// Foundation's reading of `bytes`, which must be a dictionary read in
// `format`: Foundation would also take OpenStep text and strings files.
std::optional<PropertyList> ParseWithFoundation(const std::string& bytes, PropertyListFormat format,
                                                std::initializer_list<std::string_view> keys) {
  NSData* data = [NSData dataWithBytesNoCopy:const_cast<char*>(bytes.data())
                                      length:bytes.size()
                                freeWhenDone:NO];
  // NSPropertyListFormat is an enum of its own: it starts at a format never
  // asked for, so that a read that fails before setting it never matches.
  NSPropertyListFormat read_format = NSPropertyListOpenStepFormat;
  id root = [NSPropertyListSerialization propertyListWithData:data
                                                      options:NSPropertyListImmutable
                                                       format:&read_format
                                                        error:nullptr];
  if (read_format != FoundationFormat(format) || ![root isKindOfClass:[NSDictionary class]] ||
      !StringsAreUtf8(root)) {
    return std::nullopt;
  }
  NSDictionary* dictionary = root;
  PropertyList entries;
  for (id key in dictionary) {
    std::optional<std::string> name = Utf8Of(key);
    if (name && std::find(keys.begin(), keys.end(), *name) != keys.end()) {
      entries.insert_or_assign(std::move(*name), ValueOf([dictionary objectForKey:key]));
    }
  }
  return entries;
}

}  // namespace

std::optional<PropertyList> ReadPropertyList(const std::string& path,
                                             std::initializer_list<std::string_view> keys) {
  std::string bytes;
  if (!ReadRegularFile(path, kMaxPropertyListBytes, bytes)) return std::nullopt;
  const std::optional<PropertyListFormat> format = PropertyListFormatOf(bytes);
  // Foundation's readers recurse once per level: the shape is bounded first.
  if (!format || !ShapeIsWithinBounds(bytes)) return std::nullopt;
  return Guarded(std::optional<PropertyList>(),
                 [&] { return ParseWithFoundation(bytes, *format, keys); });
}

}  // namespace appwarden::platform
