// UTF-8 in and out of NSString, checked by the UTF-8 rule that every layer
// keeps.
#include "foundation_text.h"

#include "platform/utf8.h"

namespace appwarden::platform::macos_layer {

NSString* StringOf(std::string_view bytes) {
  return [[NSString alloc] initWithBytes:bytes.data()
                                  length:bytes.size()
                                encoding:NSUTF8StringEncoding];
}

std::optional<std::string> Utf8Of(id text) {
  if (![text isKindOfClass:[NSString class]]) return std::nullopt;
  NSData* data = [(NSString*)text dataUsingEncoding:NSUTF8StringEncoding allowLossyConversion:NO];
  if (data == nil) return std::nullopt;
  std::string bytes(static_cast<const char*>(data.bytes), data.length);
  if (!IsValidUtf8(bytes)) return std::nullopt;
  return bytes;
}

std::optional<std::string> PathOf(NSURL* url) {
  if (url == nil || !url.isFileURL) return std::nullopt;
  return Utf8Of(url.path);
}

}  // namespace appwarden::platform::macos_layer
