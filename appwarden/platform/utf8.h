// The one UTF-8 check of appwarden, shared by the JSON writer's callers and the
// property-list reader: text that reaches a reply line or a bundle record must
// be well-formed UTF-8.
#ifndef APPWARDEN_PLATFORM_UTF8_H_
#define APPWARDEN_PLATFORM_UTF8_H_

#include <string_view>

namespace appwarden::platform {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool IsValidUtf8(std::string_view text);

}  // namespace appwarden::platform

#endif  // APPWARDEN_PLATFORM_UTF8_H_
