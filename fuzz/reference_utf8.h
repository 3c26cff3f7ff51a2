// A plain UTF-8 check for the fuzz targets, written as the table of well-formed
// byte sequences (lead byte, then the allowed range of each following byte)
// rather than by decoding code points, so that it shares no reasoning with
// the program's own checks.
#ifndef FUZZ_REFERENCE_UTF8_H_
#define FUZZ_REFERENCE_UTF8_H_

#include <cstddef>
#include <string_view>

namespace fuzzing {

inline bool ReferenceIsValidUtf8(std::string_view text) {
  struct Range {
    unsigned char low, high;
  };
  struct Sequence {
    Range lead;
    int length;
    Range second;
  };
  static constexpr Range kContinuation{0x80, 0xBF};
  static constexpr Sequence kSequences[] = {
      {{0x00, 0x7F}, 1, {}},           {{0xC2, 0xDF}, 2, kContinuation},
      {{0xE0, 0xE0}, 3, {0xA0, 0xBF}}, {{0xE1, 0xEC}, 3, kContinuation},
      {{0xED, 0xED}, 3, {0x80, 0x9F}}, {{0xEE, 0xEF}, 3, kContinuation},
      {{0xF0, 0xF0}, 4, {0x90, 0xBF}}, {{0xF1, 0xF3}, 4, kContinuation},
      {{0xF4, 0xF4}, 4, {0x80, 0x8F}},
  };
  const auto in = [](unsigned char byte, Range range) {
    return byte >= range.low && byte <= range.high;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const Sequence* found = nullptr;
    for (const Sequence& sequence : kSequences) {
      if (in(lead, sequence.lead)) found = &sequence;
    }
    if (found == nullptr) return false;
    if (text.size() - i < static_cast<std::size_t>(found->length)) return false;
    for (int k = 1; k < found->length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      if (!in(byte, k == 1 ? found->second : kContinuation)) return false;
    }
    i += found->length;
  }
  return true;
}

}  // namespace fuzzing

#endif  // FUZZ_REFERENCE_UTF8_H_
