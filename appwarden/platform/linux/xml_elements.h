// The elements of an XML property list as Foundation reads them
// (CoreFoundation's CFPropertyList.c): their names, which ones hold other
// elements, and which ones may not be written as an empty-element tag.
#ifndef APPWARDEN_PLATFORM_LINUX_XML_ELEMENTS_H_
#define APPWARDEN_PLATFORM_LINUX_XML_ELEMENTS_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace appwarden::platform::linux_layer {

enum class Element : std::uint8_t {
  kPlist,
  kArray,
  kDict,
  kKey,
  kString,
  kInteger,
  kReal,
  kDate,
  kData,
  kTrue,
  kFalse,
};

inline std::optional<Element> ElementNamed(std::string_view name) {
  // By the first letter, so that each element costs one comparison of names.
  const auto is = [name](std::string_view known, Element element) {
    return name == known ? std::optional<Element>(element) : std::nullopt;
  };
  switch (name.empty() ? '\0' : name[0]) {
    case 'a':
      return is("array", Element::kArray);
    case 'd':
      if (name.size() == 4 && name[1] == 'i') return is("dict", Element::kDict);
      if (name.size() == 4 && name[2] == 't') {
        return name[3] == 'a' ? is("data", Element::kData)
                              : is("date", Element::kDate);
      }
      return std::nullopt;
    case 'f':
      return is("false", Element::kFalse);
    case 'i':
      return is("integer", Element::kInteger);
    case 'k':
      return is("key", Element::kKey);
    case 'p':
      return is("plist", Element::kPlist);
    case 'r':
      return is("real", Element::kReal);
    case 's':
      return is("string", Element::kString);
    case 't':
      return is("true", Element::kTrue);
    default:
      return std::nullopt;
  }
}

inline bool HoldsElements(Element element) {
  return element == Element::kPlist || element == Element::kArray ||
         element == Element::kDict;
}

// Foundation refuses these written as an empty-element tag (parseXMLElement in
// CFPropertyList.c); a <data></data> is empty data, a <data/> an error.
inline bool MustHaveContent(Element element) {
  return element == Element::kPlist || element == Element::kInteger ||
         element == Element::kReal || element == Element::kDate ||
         element == Element::kData;
}

}  // namespace appwarden::platform::linux_layer

#endif  // APPWARDEN_PLATFORM_LINUX_XML_ELEMENTS_H_
