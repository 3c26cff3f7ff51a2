// The strict base64 decoder.
#include "base64.h"

#include <array>
#include <cstdint>

namespace ptyhost {
namespace {

constexpr int kNotInAlphabet = -1;
constexpr char kPadding = '=';
constexpr size_t kGroupChars = 4;
constexpr size_t kGroupBytes = 3;

constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (int8_t& entry : table) entry = kNotInAlphabet;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}

constexpr std::array<int8_t, 256> kDecodeTable = MakeDecodeTable();

// The number of "=" at the end of the text: 0, 1 or 2 (more is caught as
// invalid later).
size_t PaddingCount(std::string_view text) {
  size_t count = 0;
  while (count < 2 && count < text.size() &&
         text[text.size() - 1 - count] == kPadding) {
    ++count;
  }
  return count;
}

}  // namespace

size_t DecodedBase64Size(std::string_view text) {
  if (text.size() % kGroupChars != 0) return 0;
  return text.size() / kGroupChars * kGroupBytes - PaddingCount(text);
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % kGroupChars != 0) return std::nullopt;
  const size_t padding = PaddingCount(text);
  const std::string_view digits = text.substr(0, text.size() - padding);

  std::string bytes;
  bytes.reserve(DecodedBase64Size(text));
  uint32_t bits = 0;
  int bit_count = 0;
  for (const char character : digits) {
    // "=" is outside the table, so padding before the end is refused here.
    const int value = kDecodeTable[static_cast<unsigned char>(character)];
    if (value == kNotInAlphabet) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes.push_back(static_cast<char>((bits >> bit_count) & 0xFF));
    }
  }
  return bytes;
}

}  // namespace ptyhost
