// A plain base64 codec for the fuzz targets to check the program's strict
// decoder against: one group of four characters at a time, written for
// obviousness rather than speed. Standard alphabet, "=" padding required, no
// white space, unused low bits of the last group not checked.
#ifndef FUZZ_REFERENCE_BASE64_H_
#define FUZZ_REFERENCE_BASE64_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fuzzing {

inline constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of one base64 character, or -1 for a character outside the
// alphabet.
inline int ReferenceBase64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

inline std::optional<std::string> ReferenceDecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t group = 0; group < text.size(); group += 4) {
    const bool last_group = group + 4 == text.size();
    std::uint32_t bits = 0;
    int padding = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[group + k];
      std::uint32_t value = 0;
      if (c == '=') {
        // Only the last one or two characters of the last group may pad.
        if (!last_group || k < 2) return std::nullopt;
        ++padding;
      } else {
        if (padding > 0) return std::nullopt;
        const int index = ReferenceBase64Value(c);
        if (index < 0) return std::nullopt;
        value = static_cast<std::uint32_t>(index);
      }
      bits = bits << 6 | value;
    }
    bytes.push_back(static_cast<char>(bits >> 16 & 0xFF));
    if (padding < 2) bytes.push_back(static_cast<char>(bits >> 8 & 0xFF));
    if (padding < 1) bytes.push_back(static_cast<char>(bits & 0xFF));
  }
  return bytes;
}

inline std::string ReferenceEncodeBase64(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t count = bytes.size() - i < 3 ? bytes.size() - i : 3;
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      const auto byte =
          k < count ? static_cast<unsigned char>(bytes[i + k]) : 0u;
      bits = bits << 8 | byte;
    }
    text += kBase64Alphabet[bits >> 18 & 0x3F];
    text += kBase64Alphabet[bits >> 12 & 0x3F];
    text += count > 1 ? kBase64Alphabet[bits >> 6 & 0x3F] : '=';
    text += count > 2 ? kBase64Alphabet[bits & 0x3F] : '=';
  }
  return text;
}

}  // namespace fuzzing

#endif  // FUZZ_REFERENCE_BASE64_H_
