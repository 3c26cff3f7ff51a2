// The property-list reader on hostile lists: each is refused in bounded time or
// read exactly, never cut short, never crashing the program. Shapes the reader
// must measure before libplist sees them, strings libplist would not hand back
// whole, and integers past the signed range.
#include "property_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "testing/binary_list_writer.h"

namespace appwarden::platform::linux_layer {
namespace {

using appwarden_test::BinaryListWriter;

// A binary dictionary of one key holding `value` (raw object bytes).
std::string BinaryWith(std::string_view key, const std::string& value) {
  BinaryListWriter writer;
  writer.Add(BinaryListWriter::Dictionary({1}, {2}));
  writer.Add(BinaryListWriter::Ascii(key));
  writer.Add(value);
  return writer.Finish();
}

std::string Xml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
         "version=\"1.0\"><dict>" +
         body + "</dict></plist>\n";
}

std::string Repeat(std::string_view unit, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += unit;
  return text;
}

// {"k": [0, 1, ..., n-1]}, every item an object of its own.
std::string BinaryFlatArray(std::size_t n) {
  BinaryListWriter writer;
  writer.Add("");
  const std::uint32_t key = writer.Add(BinaryListWriter::Ascii("k"));
  const std::uint32_t array = writer.Add("");
  std::vector<std::uint32_t> items;
  for (std::size_t i = 0; i < n; ++i) {
    items.push_back(writer.Add(BinaryListWriter::Integer(i, 2)));
  }
  writer.Set(0, BinaryListWriter::Dictionary({key}, {array}));
  writer.Set(array, BinaryListWriter::Array(items));
  return writer.Finish();
}

// A list whose internal subset ends, for libplist, inside what a reader that
// ends the declaration at its first ">" takes for a comment: the arrays after
// it nest 70,000 deep.
std::string DoctypeBypass() {
  return "<?xml version=\"1.0\"?><!DOCTYPE plist [ > <!-- ]><plist><dict>"
         "<key>k</key>" +
         Repeat("<array>", 70000) + Repeat("</array>", 70000) +
         "</dict></plist> -->";
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

TEST(PropertyListHostileTest, RefusedInBoundedTime) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"binary flat array of 60,000 items", BinaryFlatArray(60000)},
      {"XML flat array of 60,000 items",
       Xml("<key>k</key><array>" + Repeat("<true/>", 60000) + "</array>")},
      {"DOCTYPE internal subset hiding deep nesting", DoctypeBypass()},
      {"entity declaration", "<!DOCTYPE plist [<!ENTITY e \"x\">]>" +
                                 Xml("<key>k</key><string>&e;</string>")},
      {"markup declaration outside a subset",
       "<!ELEMENT plist ANY>" + Xml("<key>k</key><true/>")},
      {"XML string of 100,000 entity references",
       Xml("<key>k</key><string>" + Repeat("&amp;", 100000) + "</string>")},
      {"binary ASCII string holding NUL",
       BinaryWith("CFBundleIdentifier",
                  BinaryListWriter::Ascii(std::string("com.x\0evil", 10)))},
      {"binary UTF-16 string holding NUL",
       BinaryWith("CFBundleIdentifier",
                  BinaryListWriter::Utf16({'a', 0, 'b'}))},
      {"binary UTF-16 lone high surrogate",
       BinaryWith("k", BinaryListWriter::Utf16({'a', 0xD800, 'b'}))},
      {"binary UTF-16 lone low surrogate",
       BinaryWith("k", BinaryListWriter::Utf16({'a', 0xDC00, 'b'}))},
      {"binary UTF-16 high surrogate at the end",
       BinaryWith("k", BinaryListWriter::Utf16({'a', 0xD800}))},
  };
  for (const auto& entry : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ParsePropertyList(entry.bytes)) << entry.name;
    // Generous: the goal is milliseconds, checked by a benchmark.
    EXPECT_LT(SecondsSince(start), 5.0) << entry.name;
  }
}

TEST(PropertyListHostileTest, ValuesAreReadExactly) {
  const struct {
    const char* name;
    std::string bytes;
    PropertyValue value;
  } cases[] = {
      {"2^63, binary",
       BinaryWith("k", BinaryListWriter::Integer(1ull << 63, 16)),
       PropertyValue(std::uint64_t{1} << 63)},
      {"2^64-1, binary", BinaryWith("k", BinaryListWriter::Integer(~0ull, 16)),
       PropertyValue(~std::uint64_t{0})},
      {"-1, binary", BinaryWith("k", BinaryListWriter::Integer(~0ull, 8)),
       PropertyValue(std::int64_t{-1})},
      {"2^63, XML", Xml("<key>k</key><integer>9223372036854775808</integer>"),
       PropertyValue(std::uint64_t{1} << 63)},
      {"2^64-1, XML",
       Xml("<key>k</key><integer>18446744073709551615</integer>"),
       PropertyValue(~std::uint64_t{0})},
      {"-2^63, XML", Xml("<key>k</key><integer>-9223372036854775808</integer>"),
       PropertyValue(INT64_MIN)},
      {"2^63-1, XML", Xml("<key>k</key><integer>9223372036854775807</integer>"),
       PropertyValue(INT64_MAX)},
      {"UTF-16 surrogate pair",
       BinaryWith("k", BinaryListWriter::Utf16({'a', 0xD83D, 0xDE00})),
       PropertyValue(std::string("a\xF0\x9F\x98\x80"))},
      {"XML under a plain document type declaration",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//Example//DTD "
       "PLIST 1.0//EN\" \"https://example.com/PropertyList-1.0.dtd\">\n" +
           Xml("<key>k</key><string>a &amp; b</string>"),
       PropertyValue(std::string("a & b"))},
  };
  for (const auto& entry : cases) {
    const auto list = ParsePropertyList(entry.bytes);
    ASSERT_TRUE(list) << entry.name;
    ASSERT_TRUE(list->contains("k")) << entry.name;
    EXPECT_EQ(list->at("k"), entry.value) << entry.name;
  }
}

TEST(PropertyListHostileTest, RealisticListsStayReadable) {
  // A list as large as real ones get: thousands of objects, some nesting.
  std::string types;
  for (int i = 0; i < 400; ++i) {
    types += "<dict><key>CFBundleTypeName</key><string>Type " +
             std::to_string(i) +
             "</string><key>LSItemContentTypes</key><array><string>a.b" +
             "</string><string>c.d</string></array></dict>";
  }
  EXPECT_TRUE(ParsePropertyList(
      Xml("<key>CFBundleDocumentTypes</key><array>" + types + "</array>")));
  EXPECT_TRUE(ParsePropertyList(BinaryFlatArray(5000)));
}

TEST(PropertyListHostileTest, ListsThatCannotHoldAValueAreToldApart) {
  constexpr std::string_view kId = "com.example.app";
  const auto xml_id = [](const std::string& spelled) {
    return Xml("<key>CFBundleIdentifier</key><string>" + spelled + "</string>");
  };
  std::vector<std::uint16_t> utf16(kId.begin(), kId.end());
  const struct {
    const char* name;
    std::string bytes;
    bool may_hold;
  } cases[] = {
      {"XML, plain", xml_id("com.example.app"), true},
      {"XML, character reference", xml_id("com.example.&#x61;pp"), true},
      {"XML, entity reference", xml_id("com.example.&#97;pp"), true},
      {"XML, split by a comment", xml_id("com.example<!-- -->.app"), true},
      {"XML, split by a CDATA section", xml_id("com.<![CDATA[example]]>.app"),
       true},
      {"XML, another identifier", xml_id("com.example.other"), false},
      {"binary ASCII",
       BinaryWith("CFBundleIdentifier", BinaryListWriter::Ascii(kId)), true},
      {"binary UTF-16",
       BinaryWith("CFBundleIdentifier", BinaryListWriter::Utf16(utf16)), true},
      {"binary, another identifier",
       BinaryWith("CFBundleIdentifier", BinaryListWriter::Ascii("com.x")),
       false},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(MayHoldString(entry.bytes, kId), entry.may_hold) << entry.name;
    // Whatever holds the value must never be passed over.
    const auto list = ParsePropertyList(entry.bytes);
    if (list &&
        list->at("CFBundleIdentifier") == PropertyValue(std::string(kId))) {
      EXPECT_TRUE(MayHoldString(entry.bytes, kId)) << entry.name;
    }
  }
}

}  // namespace
}  // namespace appwarden::platform::linux_layer
