// Telling a property list's format from its bytes: the binary magic, or the
// start of an XML document and its declared encoding.
#include "platform/property_list_format.h"

#include <cstring>

#include "platform/binary_list_format.h"
#include "platform/text_checks.h"

namespace appwarden::platform {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
// XML's white space (the S production).
constexpr std::string_view kXmlWhiteSpace = " \t\r\n";
constexpr std::string_view kDeclarationStart = "<?xml";

bool IsXmlWhiteSpace(char c) {
  return kXmlWhiteSpace.find(c) != std::string_view::npos;
}

// True when `text` begins with an XML declaration: "<?xml" followed by white
// space or the end of the instruction ("<?xml-stylesheet" is another
// instruction).
bool StartsWithDeclaration(std::string_view text) {
  return text.starts_with(kDeclarationStart) &&
         text.size() > kDeclarationStart.size() &&
         (IsXmlWhiteSpace(text[kDeclarationStart.size()]) ||
          text[kDeclarationStart.size()] == '?');
}

// True when the declaration at the start of `text` names no encoding, or names
// UTF-8 as XML spells the pseudo-attribute: white space, "encoding", an equals
// sign with optional white space around it, and the name in quotes.
bool DeclaresUtf8OrNothing(std::string_view text) {
  const std::size_t end = text.find("?>");
  if (end == std::string_view::npos) return false;
  const std::string_view declaration = text.substr(0, end);
  constexpr std::string_view kEncoding = "encoding";
  const std::size_t name = declaration.find(kEncoding);
  if (name == std::string_view::npos) return true;
  if (!IsXmlWhiteSpace(declaration[name - 1])) return false;
  std::size_t at = name + kEncoding.size();
  const auto skip_white_space = [&] {
    while (at < declaration.size() && IsXmlWhiteSpace(declaration[at])) ++at;
  };
  skip_white_space();
  if (at == declaration.size() || declaration[at] != '=') return false;
  ++at;
  skip_white_space();
  if (at == declaration.size()) return false;
  const char quote = declaration[at];
  if (quote != '"' && quote != '\'') return false;
  const std::size_t close = declaration.find(quote, at + 1);
  if (close == std::string_view::npos) return false;
  return EqualsIgnoringCase(declaration.substr(at + 1, close - at - 1),
                            "utf-8");
}

}  // namespace

std::optional<PropertyListFormat> PropertyListFormatOf(std::string_view bytes) {
  if (bytes.starts_with(binary_list::kMagic))
    return PropertyListFormat::kBinary;
  // XML never holds NUL; text in UTF-16 or UTF-32 holds one in every
  // character that ASCII has, "<" included.
  if (bytes.empty() || std::memchr(bytes.data(), '\0', bytes.size()) != nullptr)
    return std::nullopt;
  std::string_view text = bytes;
  if (text.starts_with(kUtf8ByteOrderMark))
    text.remove_prefix(kUtf8ByteOrderMark.size());
  if (StartsWithDeclaration(text)) {
    if (!DeclaresUtf8OrNothing(text)) return std::nullopt;
    return PropertyListFormat::kXml;
  }
  const std::size_t start = text.find_first_not_of(kXmlWhiteSpace);
  if (start == std::string_view::npos || text[start] != '<')
    return std::nullopt;
  // A declaration may stand only at the very start of the document.
  if (StartsWithDeclaration(text.substr(start))) return std::nullopt;
  return PropertyListFormat::kXml;
}

}  // namespace appwarden::platform
