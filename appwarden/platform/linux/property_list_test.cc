// The property-list reader on bytes, XML and binary: the values it keeps (those
// asked for, read exactly), the lists it refuses, its bounds, and hostile
// lists, each answered in bounded time without unfolding anything.
#include "property_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/property_list_bounds.h"
#include "testing/binary_list_writer.h"
#include "testing/hostile_property_lists.h"
#include "testing/property_list_builders.h"

namespace appwarden::platform::linux_layer {
namespace {

using appwarden_test::BinaryListWriter;
using appwarden_test::BinaryWith;
using appwarden_test::BinaryWithValue;
using appwarden_test::Repeat;

// The array has static storage, so the span that Parse builds from it by default stays valid for
// the whole call.
constexpr std::string_view kK[] = {"k"};

std::optional<PropertyList> Parse(std::string_view bytes,
                                  std::span<const std::string_view> keys = kK) {
  return ParsePropertyList(bytes, keys);
}

std::string Xml(const std::string& body) {
  return appwarden_test::XmlDictionary(body);
}

// {"k": [item, item, ...]}, `n` references to one object given as raw bytes.
std::string BinarySharedArray(std::size_t n, const std::string& item) {
  return BinaryWithValue([&](BinaryListWriter& writer) {
    const std::uint32_t array = writer.Add("");
    const std::uint32_t shared = writer.Add(item);
    // One stored object stands behind all `n` references, so the bytes grow by one reference per
    // member while the unfolded count grows by a whole object. This lets the object bound be
    // reached with a small list.
    writer.Set(array,
               BinaryListWriter::Array(std::vector<std::uint32_t>(n, shared)));
    return array;
  });
}

// {"k": [[[...]]]}: `levels` arrays, one in the other, the innermost holding
// `innermost` (raw bytes) or nothing.
std::string BinaryChain(std::size_t levels, const std::string& innermost) {
  // With the dictionary around it, the innermost array lies `levels` containers deep and
  // `innermost` lies `levels` + 1 deep. The list is built in a loop, so deep chains cost the test
  // no recursion.
  return BinaryWithValue([&](BinaryListWriter& writer) {
    const std::uint32_t first = writer.Add("");
    std::uint32_t array = first;
    for (std::size_t level = 1; level < levels; ++level) {
      const std::uint32_t next = writer.Add("");
      // An array must hold the index of the next one, so the next slot is added empty before this
      // one is written. Its contents are set on the next turn, or after the loop for the last
      // array.
      writer.Set(array, BinaryListWriter::Array({next}));
      array = next;
    }
    // An empty `innermost` leaves the last array without members, so nothing lies one level deeper
    // than that array. The nesting test relies on this difference.
    writer.Set(array, innermost.empty()
                          ? BinaryListWriter::Array({})
                          : BinaryListWriter::Array({writer.Add(innermost)}));
    return first;
  });
}

// The steady clock does not jump when the system time is set, so the measured span cannot be
// distorted by it.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

TEST(PropertyListTest, ValuesAreReadExactly) {
  // Built by count, because a std::string made from a plain literal ends at its first NUL. The
  // cases below that hold NUL bytes pass their length for the same reason.
  const std::string zero8(8, '\0');
  // A value of a kind that is not handed back, such as a date, data or an array, is std::monostate
  // with its key still present. Integers are signed where they fit and unsigned above that: 2^63
  // and 2^64-1 come back as std::uint64_t. In binary lists the width decides the sign, so four
  // bytes of 0xFF are 4294967295 while eight are -1. In XML a leading zero does not mean octal:
  // "010" is 10. The UTF-16 pair D83D DE00 is the single character U+1F600, four bytes in UTF-8,
  // and the float 0x3FC00000 is 1.5.
  const struct {
    const char* name;
    std::string bytes;
    PropertyValue value;
  } cases[] = {
      {"XML string with references and CDATA",
       Xml("<key>k</key><string>a &amp; &#x263A;<![CDATA[<b>]]></string>"),
       std::string("a & \xE2\x98\xBA<b>")},
      {"XML string with line ends kept as written",
       Xml("<key>k</key><string>a\r\nb\rc&#13;</string>"),
       std::string("a\r\nb\rc\r")},
      {"XML integer with a leading zero",
       Xml("<key>k</key><integer>010</integer>"), std::int64_t{10}},
      {"XML hexadecimal integer", Xml("<key>k</key><integer>0x10</integer>"),
       std::int64_t{16}},
      {"XML 2^64-1", Xml("<key>k</key><integer>18446744073709551615</integer>"),
       UINT64_MAX},
      {"XML -2^63", Xml("<key>k</key><integer>-9223372036854775808</integer>"),
       INT64_MIN},
      {"XML real", Xml("<key>k</key><real>2.5</real>"), 2.5},
      {"XML infinite real", Xml("<key>k</key><real>inf</real>"),
       std::monostate()},
      {"XML boolean", Xml("<key>k</key><false></false>"), false},
      {"XML key standing for a value", Xml("<key>k</key><key>v</key>"),
       std::string("v")},
      {"XML date", Xml("<key>k</key><date>2020-01-02T03:04:05Z</date>"),
       std::monostate()},
      {"XML data", Xml("<key>k</key><data>AA\nE=</data>"), std::monostate()},
      {"XML nested array", Xml("<key>k</key><array><true/></array>"),
       std::monostate()},
      {"XML dictionary without a <plist> around it",
       "<dict><key>k</key><string>v</string></dict>", std::string("v")},
      {"XML with a byte order mark",
       "\xEF\xBB\xBF" + Xml("<key>k</key><string>v</string>"),
       std::string("v")},
      {"XML under a plain document type declaration",
       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"
       "<plist><dict><key>k</key><string>v</string></dict></plist>",
       std::string("v")},
      {"XML comments and processing instructions between elements",
       "<?xml version=\"1.0\"?><!-- a --><plist><?p <array>?><dict>"
       "<!-- <array> --><key>k</key><!-- b --><string>v</string>"
       "</dict></plist><!-- c -->",
       std::string("v")},
      {"binary 16-byte 2^63",
       BinaryWith(BinaryListWriter::Integer(std::uint64_t{1} << 63, 16)),
       std::uint64_t{1} << 63},
      {"binary 8-byte -1", BinaryWith(BinaryListWriter::Integer(~0ull, 8)),
       std::int64_t{-1}},
      {"binary 4-byte integer, unsigned",
       BinaryWith(BinaryListWriter::Integer(0xFFFFFFFF, 4)),
       std::int64_t{4294967295}},
      {"binary ASCII string holding NUL",
       BinaryWith(BinaryListWriter::Ascii(std::string("a\0b", 3))),
       std::string("a\0b", 3)},
      {"binary UTF-16 holding NUL and a pair",
       BinaryWith(BinaryListWriter::Utf16({'a', 0, 0xD83D, 0xDE00})),
       std::string("a\0\xF0\x9F\x98\x80", 6)},
      {"binary float", BinaryWith(std::string("\x22\x3F\xC0\x00\x00", 5)), 1.5},
      {"binary date", BinaryWith("\x33" + zero8), std::monostate()},
      {"binary data", BinaryWith("\x42xy"), std::monostate()},
      {"binary null", BinaryWith(std::string(1, '\0')), std::monostate()},
      {"binary keyed archiver reference", BinaryWith("\x80\x05"),
       std::monostate()},
      {"binary nested array", BinaryChain(3, "\x09"), std::monostate()},
  };
  for (const auto& entry : cases) {
    const std::optional<PropertyList> list = Parse(entry.bytes);
    ASSERT_TRUE(list) << entry.name;
    // Checked apart from the value, since a key whose value is std::monostate must still be told
    // from a key that is not there; it also keeps at("k") from being reached without an entry.
    ASSERT_TRUE(list->contains("k")) << entry.name;
    EXPECT_EQ(list->at("k"), entry.value) << entry.name;
  }
}

TEST(PropertyListTest, OnlyTheValuesAskedForAreKept) {
  BinaryListWriter writer;
  // The root is object 0 and the strings follow in order, so keys "a", "b", "c" are objects 1 to 3
  // and their values "1", "2", "3" are objects 4 to 6.
  writer.Add(BinaryListWriter::Dictionary({1, 2, 3}, {4, 5, 6}));
  for (const char* text : {"a", "b", "c", "1", "2", "3"}) {
    writer.Add(BinaryListWriter::Ascii(text));
  }
  constexpr std::string_view kAsked[] = {"a", "c", "z"};
  for (const std::string& bytes :
       {Xml("<key>a</key><string>1</string><key>b</key><string>2</string>"
            "<key>c</key><string>3</string>"),
        writer.Finish()}) {
    const std::optional<PropertyList> list = Parse(bytes, kAsked);
    ASSERT_TRUE(list);
    // "b" is in the list but was not asked for, and "z" was asked for but is not in the list.
    // Neither gets an entry, not even an empty one.
    EXPECT_EQ(*list,
              (PropertyList{{"a", std::string("1")}, {"c", std::string("3")}}));
  }
}

// XML: a key that comes again replaces the value (CFDictionarySetValue);
// binary: the first one stays (the dictionary is built with add-if-absent).
TEST(PropertyListTest, RepeatedKeysCountAsInFoundation) {
  const auto list =
      Parse(Xml("<key>k</key><string>first</string>"
                "<key>k</key><string>last</string>"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->at("k"), PropertyValue("last"));

  BinaryListWriter writer;
  // Keys 1 and 2 are different objects with different bytes but the same text, so a repeat can be
  // noticed only by comparing what the keys spell. "first" is object 3 and "last" is object 4.
  writer.Add(BinaryListWriter::Dictionary({1, 2}, {3, 4}));
  writer.Add(BinaryListWriter::Ascii("k"));
  writer.Add(BinaryListWriter::Utf16({'k'}));  // the same key in UTF-16
  writer.Add(BinaryListWriter::Ascii("first"));
  writer.Add(BinaryListWriter::Ascii("last"));
  const auto binary = Parse(writer.Finish());
  ASSERT_TRUE(binary);
  EXPECT_EQ(binary->at("k"), PropertyValue("first"));
}

// Root keys are matched with the names asked for without being decoded
// whole: in ASCII or in UTF-16, a key outside the ASCII range included, and a
// key longer than every name is no match however it is spelled.
TEST(PropertyListTest, KeysAreMatchedInEitherSpelling) {
  // The second name is U+1F600 followed by "x": five bytes in UTF-8 but three units in UTF-16, so
  // the lengths of a name and a key cannot be compared without regard to the spelling.
  constexpr std::string_view kNames[] = {"k", "\xF0\x9F\x98\x80x"};
  BinaryListWriter writer;
  writer.Add(BinaryListWriter::Dictionary({1, 2, 3}, {4, 5, 6}));
  // "kk" begins with the name "k", so a match by prefix would take its value "kk" for "k". It
  // comes before the real "k", where the rule that the first repeated key stays would make such a
  // mistake last.
  writer.Add(BinaryListWriter::Utf16({'k', 'k'}));
  writer.Add(BinaryListWriter::Utf16({0xD83D, 0xDE00, 'x'}));
  writer.Add(BinaryListWriter::Utf16({'k'}));
  writer.Add(BinaryListWriter::Ascii("kk"));
  writer.Add(BinaryListWriter::Ascii("smile"));
  writer.Add(BinaryListWriter::Ascii("k"));
  const auto list = Parse(writer.Finish(), kNames);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list,
            (PropertyList{{"k", "k"}, {std::string(kNames[1]), "smile"}}));
}

TEST(PropertyListTest, MalformedListsAreRefused) {
  // The list {"k": true}, three objects in all. Three of the refused lists below are copies of it
  // with one byte changed or removed.
  const std::string valid = BinaryWith("\x09");
  std::string cut_trailer = valid.substr(0, valid.size() - 1);
  std::string bad_root = valid;
  // The trailer is the last 32 bytes and holds the root index as a big-endian number in its bytes
  // 16 to 23. The lowest byte of that number is therefore the ninth from the end.
  bad_root[bad_root.size() - 9] = 9;  // the root: object 9 of 3
  std::string offset_in_header = valid;
  // Before the trailer stands the offset table, 12 bytes for three objects at four bytes each.
  // Adding 3 reaches the low byte of the first offset, so object 0 now claims to start at byte 2,
  // within the eight bytes of "bplist00".
  offset_in_header[offset_in_header.size() - 32 - 12 + 3] = 2;
  BinaryListWriter cycle;
  cycle.Add(BinaryListWriter::Dictionary({1}, {2}));
  cycle.Add(BinaryListWriter::Ascii("k"));
  // The dictionary is object 0 and its key object 1, so this array is object 2 and its one member
  // refers back to it. Following the references would never end.
  cycle.Add(BinaryListWriter::Array({2}));  // holds itself
  BinaryListWriter array_key;
  array_key.Add(BinaryListWriter::Dictionary({1}, {2}));
  array_key.Add(BinaryListWriter::Array({}));
  array_key.Add("\x09");
  BinaryListWriter dangling;
  // The list has two objects, so index 7 has no entry in the offset table.
  dangling.Add(BinaryListWriter::Dictionary({1}, {7}));
  dangling.Add(BinaryListWriter::Ascii("k"));
  // Several of these are malformed in a place no one asked about, such as the bad integer inside
  // an array, and must be refused all the same: the whole list is checked, not just the path to
  // the key. Others sit right beside an accepted value: 2^64 is one more than the largest integer
  // read, and -2^63-1 one less than the smallest. For the 16-byte 2^64+5, a reader that looked at
  // the low eight bytes alone would answer 5. White space between elements is allowed as written,
  // but not as a reference or a CDATA section.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not a property list", "hello"},
      {"XML top-level array", "<plist><array><true/></array></plist>"},
      {"XML in another encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><dict/></plist>"},
      {"XML in UTF-16", std::string("\xFF\xFE<\0d\0/\0>\0", 10)},
      {"XML not valid UTF-8", Xml("<key>k</key><string>\xC3(</string>")},
      {"XML surrogate by reference",
       Xml("<key>k</key><string>&#xD800;</string>")},
      {"XML internal subset",
       "<!DOCTYPE plist [<!ELEMENT plist ANY>]>" + Xml("")},
      {"XML entity declaration", "<!DOCTYPE plist [<!ENTITY e \"x\">]>" +
                                     Xml("<key>k</key><string>&e;</string>")},
      {"XML entity that is not declared",
       "<!DOCTYPE plist SYSTEM \"x.dtd\"><plist><dict><key>k</key>"
       "<string>&e;</string></dict></plist>"},
      {"XML unknown element", Xml("<key>k</key><strong>v</strong>")},
      {"XML <plist> inside the list",
       Xml("<key>k</key><plist><true/></plist>")},
      {"XML <plist> of two values", "<plist><dict/><dict/></plist>"},
      {"XML empty <plist>", "<plist></plist>"},
      {"XML text between elements", Xml("x<key>k</key><true/>")},
      {"XML reference between elements", Xml("&#32;<key>k</key><true/>")},
      {"XML CDATA between elements", Xml("<![CDATA[ ]]><key>k</key><true/>")},
      {"XML key without a value", Xml("<key>k</key>")},
      {"XML value without a key", Xml("<string>v</string>")},
      {"XML comment in a string",
       Xml("<key>k</key><string>a<!--c-->b</string>")},
      {"XML processing instruction in a key", Xml("<key>k<?p?></key><true/>")},
      {"XML element in a string", Xml("<key>k</key><string>a<b/></string>")},
      {"XML empty integer tag", Xml("<key>k</key><integer/>")},
      {"XML 2^64", Xml("<key>k</key><integer>18446744073709551616</integer>")},
      {"XML -2^63-1",
       Xml("<key>k</key><integer>-9223372036854775809</integer>")},
      {"XML bad integer deep inside",
       Xml("<key>k</key><array><integer>1x</integer></array>")},
      {"XML bad real", Xml("<key>k</key><real>1e</real>")},
      {"XML bad date", Xml("<key>k</key><date>2020-01-02</date>")},
      {"XML markup in data", Xml("<key>k</key><data>AA<!-- -->AA</data>")},
      {"XML <true> with content", Xml("<key>k</key><true>yes</true>")},
      {"XML keyed archiver reference at the top",
       Xml("<key>CF$UID</key><integer>5</integer>")},
      {"XML cut short", Xml("<key>k</key><true/>").substr(0, 60)},
      {"binary UTF-16 lone high surrogate",
       BinaryWith(BinaryListWriter::Utf16({'a', 0xD800, 'b'}))},
      {"binary UTF-16 lone low surrogate in a key",
       BinaryWithValue([](BinaryListWriter& writer) {
         // This dictionary is the value of "k", so its key is never matched against the names
         // asked for. A low surrogate with no high one before it must be refused there too.
         const std::uint32_t dictionary = writer.Add("");
         const std::uint32_t key =
             writer.Add(BinaryListWriter::Utf16({0xDC00}));
         writer.Set(dictionary,
                    BinaryListWriter::Dictionary({key}, {writer.Add("\x09")}));
         return dictionary;
       })},
      {"binary ASCII string above 0x7F",
       BinaryWith(BinaryListWriter::Ascii("caf\xC3\xA9"))},
      {"binary 16-byte -1, which Foundation would read 2^64-1",
       BinaryWith("\x14" + std::string(16, '\xFF'))},
      {"binary 16-byte 2^64+5",
       BinaryWith("\x14" + BinaryListWriter::BigEndian(1, 8) +
                  BinaryListWriter::BigEndian(5, 8))},
      {"binary 3-byte real", BinaryWith("\x21\x00\x00")},
      {"binary unknown type", BinaryWith("\x70")},
      {"binary cycle", cycle.Finish()},
      {"binary array as a key", array_key.Finish()},
      {"binary reference past the last object", dangling.Finish()},
      {"binary trailer cut short", cut_trailer},
      {"binary root past the last object", bad_root},
      {"binary offset inside the header", offset_in_header},
      {"binary top-level array",
       [] {
         // The list is well formed, but its root is an array, and values can be looked up by key
         // only in a dictionary.
         BinaryListWriter writer;
         writer.Add(BinaryListWriter::Array({}));
         return writer.Finish();
       }()},
      {"binary magic alone", "bplist00"},
  };
  for (const auto& entry : cases) {
    EXPECT_FALSE(Parse(entry.bytes)) << entry.name;
  }
  // The unchanged list is read, so the copies made from it above are refused for their changed or
  // missing byte and not for something the builder does.
  EXPECT_TRUE(Parse(valid));
}

TEST(PropertyListTest, NestingAndObjectBounds) {
  // XML: the top-level dictionary is the first level; an empty-element tag
  // opens none.
  const auto xml_nested = [](std::size_t arrays, std::string_view innermost) {
    // The dictionary around the arrays is one level, so `arrays` arrays make `arrays` + 1 levels.
    // At kMaxNestingDepth - 1 arrays the list is exactly at the bound, and one more array passes
    // it.
    return Xml("<key>k</key>" + Repeat("<array>", arrays) +
               std::string(innermost) + Repeat("</array>", arrays));
  };
  EXPECT_TRUE(Parse(xml_nested(kMaxNestingDepth - 1, "")));
  EXPECT_TRUE(Parse(xml_nested(kMaxNestingDepth - 1, "<array/>")));
  EXPECT_FALSE(Parse(xml_nested(kMaxNestingDepth, "")));
  // Binary: no object may lie more than 512 containers deep.
  EXPECT_TRUE(Parse(BinaryChain(kMaxNestingDepth - 1, "\x09")));
  // The dictionary and all arrays but the last lie above the innermost array, which makes
  // kMaxNestingDepth containers: still allowed. In the next case the value inside that array lies
  // one deeper and is refused, although the number of arrays is the same.
  EXPECT_TRUE(Parse(BinaryChain(kMaxNestingDepth, "")));
  EXPECT_FALSE(Parse(BinaryChain(kMaxNestingDepth, "\x09")));

  // Objects: every element, or every object with each reference counted.
  // The list around the array holds four elements (plist, dict, key, array),
  // or three objects (dictionary, key, array).
  const auto xml_flat = [](std::size_t n) {
    return Xml("<key>k</key><array>" + Repeat("<true/>", n) + "</array>");
  };
  // With the four elements around them, kMaxObjects - 4 members give exactly kMaxObjects, so the
  // bound itself is still accepted and the next case is one over.
  EXPECT_TRUE(Parse(xml_flat(kMaxObjects - 4)));
  EXPECT_FALSE(Parse(xml_flat(kMaxObjects - 3)));
  // The list stores four objects here, yet the shared one counts once per reference: kMaxObjects -
  // 3 references and three other objects reach the bound exactly. Counting stored objects instead
  // would let the next case through.
  EXPECT_TRUE(Parse(BinarySharedArray(kMaxObjects - 3, "\x09")));
  EXPECT_FALSE(Parse(BinarySharedArray(kMaxObjects - 2, "\x09")));
}

// The lists built to hurt a reader: each is read or refused as it should be,
// at once, and never crashes the program.
TEST(PropertyListTest, HostileListsAreAnsweredInBoundedTime) {
  constexpr std::string_view kInfoKeys[] = {
      "CFBundleIdentifier", "CFBundleShortVersionString", "CFBundleVersion"};
  // A processing instruction that is nothing to a reader of XML.
  const std::string nesting_in_instruction =
      "<?xml version=\"1.0\"?><?x " + Repeat("<array>", 100000) +
      " ?><plist><dict><key>k</key><true/></dict></plist>";
  // The 100000 "<array>" tags stand inside a processing instruction, where they are plain text. A
  // reader that counted them as levels would refuse this list for its nesting.
  EXPECT_TRUE(Parse(nesting_in_instruction));
  for (const appwarden_test::NamedList& list :
       appwarden_test::HostilePropertyLists()) {
    // The clock starts after the list has been built, so the time covers parsing and the
    // comparison but not the making of a large input.
    const auto start = std::chrono::steady_clock::now();
    // Each list carries its own expected answer, since some must be read and others refused; a
    // reader that turned them all away quickly would not pass.
    EXPECT_EQ(Parse(list.bytes, kInfoKeys).has_value(), list.read) << list.name;
    // Generous: the goal is milliseconds, checked by a benchmark.
    EXPECT_LT(SecondsSince(start), 5.0) << list.name;
  }
}

TEST(PropertyListTest, RealisticListsStayReadable) {
  // Every document type adds seven elements: a dictionary, two keys, an array and three strings.
  // With the four around them the list holds 2804 elements, so this test keeps the object bound
  // from being lowered below what a large application may need.
  std::string types;
  for (int i = 0; i < 400; ++i) {
    types += "<dict><key>CFBundleTypeName</key><string>Type " +
             std::to_string(i) +
             "</string><key>LSItemContentTypes</key><array><string>a.b"
             "</string><string>c.d</string></array></dict>";
  }
  EXPECT_TRUE(Parse(
      Xml("<key>CFBundleDocumentTypes</key><array>" + types + "</array>")));
  // Here 5000 references to one string count as 5003 objects, which must also stay within the
  // bound.
  EXPECT_TRUE(Parse(BinarySharedArray(5000, BinaryListWriter::Ascii("x"))));
}

TEST(PropertyListTest, ListsThatCannotHoldAValueAreToldApart) {
  constexpr std::string_view kId = "com.example.app";
  constexpr std::string_view kIdentifierKey[] = {"CFBundleIdentifier"};
  const auto xml_id = [](const std::string& spelled) {
    return Xml("<key>CFBundleIdentifier</key><string>" + spelled + "</string>");
  };
  const auto binary_id = [](const std::string& object) {
    BinaryListWriter writer;
    writer.Add(BinaryListWriter::Dictionary({1}, {2}));
    writer.Add(BinaryListWriter::Ascii("CFBundleIdentifier"));
    writer.Add(object);
    return writer.Finish();
  };
  // Widening each char to one unit is enough because the identifier is ASCII; text outside that
  // range would need real decoding.
  std::vector<std::uint16_t> utf16(kId.begin(), kId.end());
  // In the two reference cases and the CDATA case the identifier does not appear in the bytes as
  // it is spelled, yet it is there once parsed: &#x61; and &#97; are both "a". The answer is true
  // because of the "&" or "<![CDATA[" alone. The UTF-16 case is found by searching for the text
  // with a zero byte before each character. The two other identifiers offer none of these, so a
  // search may pass over them without parsing.
  const struct {
    const char* name;
    std::string bytes;
    bool may_hold;
  } cases[] = {
      {"XML, plain", xml_id("com.example.app"), true},
      {"XML, character reference", xml_id("com.example.&#x61;pp"), true},
      {"XML, entity reference", xml_id("com.example.&#97;pp"), true},
      {"XML, split by a CDATA section", xml_id("com.<![CDATA[example]]>.app"),
       true},
      {"XML, another identifier", xml_id("com.example.other"), false},
      {"binary ASCII", binary_id(BinaryListWriter::Ascii(kId)), true},
      {"binary UTF-16", binary_id(BinaryListWriter::Utf16(utf16)), true},
      {"binary, another identifier",
       binary_id(BinaryListWriter::Ascii("com.x")), false},
  };
  for (const auto& entry : cases) {
    // The exact answer is checked in both directions: false where the value may be would hide a
    // bundle from the search, while true everywhere would be correct but would save no parsing.
    EXPECT_EQ(MayHoldString(entry.bytes, kId), entry.may_hold) << entry.name;
    // Whatever holds the value must never be passed over.
    const auto list = Parse(entry.bytes, kIdentifierKey);
    ASSERT_TRUE(list) << entry.name;
    // This compares the answer with what the parser really finds, so a wrong `may_hold` in the
    // table cannot hide a missed value. The reverse is not required: a list may be reported as
    // possibly holding the text and turn out not to.
    if (list->at("CFBundleIdentifier") == PropertyValue(std::string(kId))) {
      EXPECT_TRUE(entry.may_hold) << entry.name;
    }
  }
}

}  // namespace
}  // namespace appwarden::platform::linux_layer
