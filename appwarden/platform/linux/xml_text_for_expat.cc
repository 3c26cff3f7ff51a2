// The text that expat reads of an XML property list: XML forbids a few
// characters in a document that Foundation reads in text, so each is replaced
// by a tab of the same length before expat sees it, and every value is still
// read from the original bytes.
#include "xml_text_for_expat.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/read_steps.h"

namespace appwarden::platform::linux_layer {
namespace {

// True when XML forbids the code point `c` in a document, though Foundation
// reads it in text: NUL and the other C0 controls but tab, line feed and
// carriage return, and U+FFFE and U+FFFF.
bool IsForbiddenByXml(std::uint32_t c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE ||
         c == 0xFFFF;
}

// The character reference "&#...;" at `at` of `text`, when it names a code
// point that IsForbiddenByXml: where its digits begin and end. Nothing for any
// other text.
std::optional<std::pair<std::size_t, std::size_t>> ForbiddenReference(
    std::string_view text, std::size_t at) {
  if (!text.substr(at).starts_with("&#")) return std::nullopt;
  const bool hexadecimal = at + 2 < text.size() && text[at + 2] == 'x';
  const std::size_t first = at + (hexadecimal ? 3 : 2);
  std::uint32_t code_point = 0;
  std::size_t end = first;
  for (; end < text.size() && text[end] != ';'; ++end) {
    const char c = text[end];
    const bool digit = c >= '0' && c <= '9';
    const bool hex_letter =
        hexadecimal && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    if ((!digit && !hex_letter) || code_point > 0xFFFF) return std::nullopt;
    code_point =
        code_point * (hexadecimal ? 16 : 10) +
        static_cast<std::uint32_t>(digit ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  if (end == first || end == text.size() || !IsForbiddenByXml(code_point))
    return std::nullopt;
  return std::pair(first, end);
}

}  // namespace

std::string_view ForExpat(std::string_view text, std::string* copy) {
  CountReadSteps(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '&') {
      const auto digits = ForbiddenReference(text, at);
      if (!digits) continue;
      if (copy->empty()) copy->assign(text);
      for (std::size_t i = digits->first; i < digits->second; ++i)
        (*copy)[i] = '0';
      (*copy)[digits->second - 1] = '9';
      at = digits->second;
    } else if (IsForbiddenByXml(byte)) {
      if (copy->empty()) copy->assign(text);
      (*copy)[at] = '\t';
    }
  }
  return copy->empty() ? text : std::string_view(*copy);
}

}  // namespace appwarden::platform::linux_layer
