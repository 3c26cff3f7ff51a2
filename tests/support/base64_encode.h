// Standard base64 (RFC 4648, section 4, with padding): how tests and benchmarks
// write the "data" of a control line. Header-only, so that a benchmark can use
// it without the test libraries.
#ifndef TESTS_SUPPORT_BASE64_ENCODE_H_
#define TESTS_SUPPORT_BASE64_ENCODE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace testing_support {

inline std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    text += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return text;
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_BASE64_ENCODE_H_
