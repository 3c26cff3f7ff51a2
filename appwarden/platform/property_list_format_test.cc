// The two formats a property list may have: binary, and XML in UTF-8 with the
// declaration first; every other text Foundation would take is refused.
#include "platform/property_list_format.h"

#include <gtest/gtest.h>

#include <string>

namespace appwarden::platform {
namespace {

// Table-driven: each row's bytes go through PropertyListFormatOf alone, so a row proves only what
// the format check decides, not that a reader would accept the list.
TEST(PropertyListFormatTest, TellsBinaryAndXmlAndRefusesTheRest) {
  constexpr auto kXml = PropertyListFormat::kXml;
  constexpr auto kBinary = PropertyListFormat::kBinary;
  // Rows fill the members in order. Near pairs pin one rule each: after one space, "<?xml " is a
  // misplaced declaration and gives nothing, while "<?xml-stylesheet" after two spaces has "-"
  // after "<?xml" and stays XML.
  const struct {
    const char* name;
    // Owns its bytes so that a row can hold NUL. Such rows must pass the length:
    // "<plist>\0</plist>" is 7 + 1 + 8 = 16 bytes, and without the 16 it would end at "<plist>"
    // and be told as XML.
    std::string bytes;
    // std::nullopt here expects a refusal.
    std::optional<PropertyListFormat> format;
  } cases[] = {
      {"binary", "bplist00\xD0", kBinary},
      {"a later binary version byte", "bplist01", kBinary},
      {"XML with a declaration", "<?xml version=\"1.0\"?><plist/>", kXml},
      {"XML declaring UTF-8",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist/>", kXml},
      {"XML declaring utf-8 in single quotes, spaced",
       "<?xml version='1.0' encoding = 'utf-8'?><plist/>", kXml},
      {"XML after a byte order mark",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?><plist/>", kXml},
      {"XML without a declaration, after white space", " \r\n\t<plist/>", kXml},
      {"a style sheet instruction is no declaration",
       "  <?xml-stylesheet href=\"a\"?><plist/>", kXml},
      {"empty", "", std::nullopt},
      {"white space only", " \n", std::nullopt},
      {"OpenStep text", "{ k = v; }", std::nullopt},
      {"OpenStep data", "<0fbd77>", kXml},  // not a dictionary: readers refuse
      {"strings file", "\"k\" = \"v\";", std::nullopt},
      {"XML declaring ISO-8859-1",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist/>", std::nullopt},
      {"XML declaring UTF-16",
       "<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist/>", std::nullopt},
      {"XML declaring an encoding without quotes",
       "<?xml version=\"1.0\" encoding=UTF-8?><plist/>", std::nullopt},
      {"XML declaration not at the start", " <?xml version=\"1.0\"?><plist/>",
       std::nullopt},
      {"XML declaration never closed", "<?xml version=\"1.0\"", std::nullopt},
      {"UTF-16 with a byte order mark", std::string("\xFF\xFE<\0p\0/\0>\0", 10),
       std::nullopt},
      {"UTF-16 without one", std::string("<\0p\0/\0>\0", 8), std::nullopt},
      {"UTF-16 big-endian with one", std::string("\xFE\xFF\0<\0p", 6),
       std::nullopt},
      {"XML holding NUL", std::string("<plist>\0</plist>", 16), std::nullopt},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed name tells which
    // row failed.
    EXPECT_EQ(PropertyListFormatOf(c.bytes), c.format) << c.name;
  }
}

}  // namespace
}  // namespace appwarden::platform
