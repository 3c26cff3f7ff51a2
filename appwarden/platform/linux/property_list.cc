// Property lists on Linux: the file is read by the rules every layer keeps (a
// regular file of at most 1 MiB, XML or binary only), then parsed by the
// reader of its format, each of which checks the whole list in one pass of
// bounded cost and keeps only the values asked for.
#include "property_list.h"

#include <string>

#include "binary_property_list.h"
#include "platform/property_list_bounds.h"
#include "platform/property_list_format.h"
#include "platform/regular_file.h"
#include "xml_property_list.h"

namespace appwarden::platform {
namespace linux_layer {

std::optional<PropertyList> ParsePropertyList(
    std::string_view bytes, std::span<const std::string_view> keys) {
  if (bytes.size() > kMaxPropertyListBytes) return std::nullopt;
  const std::optional<PropertyListFormat> format = PropertyListFormatOf(bytes);
  if (!format) return std::nullopt;
  if (*format == PropertyListFormat::kBinary)
    return ParseBinaryPropertyList(bytes, keys);
  return ParseXmlPropertyList(bytes, keys);
}

bool MayHoldString(std::string_view bytes, std::string_view text) {
  if (text.empty() || bytes.find(text) != std::string_view::npos) return true;
  std::string utf16;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
    utf16 += '\0';
    utf16 += c;
  }
  if (PropertyListFormatOf(bytes) == PropertyListFormat::kBinary) {
    return bytes.find(utf16) != std::string_view::npos;
  }
  for (std::string_view spelling : {"&", "<!--", "<![CDATA["}) {
    if (bytes.find(spelling) != std::string_view::npos) return true;
  }
  return false;
}

std::optional<PropertyList> ReadPropertyListHolding(
    const std::string& path, std::string_view text,
    std::initializer_list<std::string_view> keys, std::string& contents) {
  if (!ReadRegularFile(path, kMaxPropertyListBytes, contents) ||
      !MayHoldString(contents, text))
    return std::nullopt;
  return ParsePropertyList(contents, std::span(keys.begin(), keys.size()));
}

}  // namespace linux_layer

std::optional<PropertyList> ReadPropertyList(
    const std::string& path, std::initializer_list<std::string_view> keys) {
  std::string contents;
  if (!ReadRegularFile(path, kMaxPropertyListBytes, contents))
    return std::nullopt;
  return linux_layer::ParsePropertyList(contents,
                                        std::span(keys.begin(), keys.size()));
}

}  // namespace appwarden::platform
