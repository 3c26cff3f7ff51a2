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

// Two characters as twelve bits, or a negative value when either is outside the
// alphabet.
int32_t Sextets(unsigned char first, unsigned char second) {
  const int32_t high = kDecodeTable[first];
  const int32_t low = kDecodeTable[second];
  if ((high | low) < 0) return -1;
  return high << 6 | low;
}

}  // namespace

size_t DecodedBase64Size(std::string_view text) {
  if (text.size() % kGroupChars != 0) return 0;
  return text.size() / kGroupChars * kGroupBytes - PaddingCount(text);
}

bool DecodeBase64Into(std::string_view text, std::string& bytes) {
  if (text.size() % kGroupChars != 0) return false;
  const size_t padding = PaddingCount(text);
  // Only what the text adds beyond the memory's last use is zeroed.
  bytes.resize(DecodedBase64Size(text));
  char* out = bytes.data();
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text.data());
  // Whole groups of four characters, the last one too when it has no padding.
  // "=" is outside the table, so padding before the end is refused here.
  const size_t whole_groups = text.size() / kGroupChars - (padding > 0);
  for (size_t group = 0; group < whole_groups; ++group, in += kGroupChars) {
    const int32_t high = Sextets(in[0], in[1]);
    const int32_t low = Sextets(in[2], in[3]);
    if ((high | low) < 0) return false;
    const int32_t value = high << 12 | low;
    *out++ = static_cast<char>(value >> 16);
    *out++ = static_cast<char>(value >> 8);
    *out++ = static_cast<char>(value);
  }
  if (padding == 0) return true;
  // The last group: two characters and "==" give one byte, three and "=" two.
  const int32_t high = Sextets(in[0], in[1]);
  const int32_t low = padding == 1 ? Sextets(in[2], 'A') : 0;
  if ((high | low) < 0) return false;
  const int32_t value = high << 12 | low;
  *out++ = static_cast<char>(value >> 16);
  if (padding == 1) *out = static_cast<char>(value >> 8);
  return true;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  std::string bytes;
  if (!DecodeBase64Into(text, bytes)) return std::nullopt;
  return bytes;
}

}  // namespace ptyhost
