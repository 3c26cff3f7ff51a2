// Two questions that the platform code asks of bytes: whether a path holds a
// NUL, which would make the kernel read a shorter path than the one given, and
// whether a word is spelt as expected in any ASCII letter case.
#ifndef APPWARDEN_PLATFORM_TEXT_CHECKS_H_
#define APPWARDEN_PLATFORM_TEXT_CHECKS_H_

#include <cstddef>
#include <string_view>

namespace appwarden::platform {

// True when `path` holds a NUL byte: it then names nothing that the kernel
// would find, and no system call may see it.
inline bool HoldsNul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

// True when `text` equals `lower`, a word in lower case, with ASCII capitals
// read as small letters; every other byte must match exactly.
inline bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) !=
        lower[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace appwarden::platform

#endif  // APPWARDEN_PLATFORM_TEXT_CHECKS_H_
