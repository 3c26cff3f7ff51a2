// The hostile property lists, written by hand for XML and through the one
// BinaryListWriter for binary.
#include "testing/hostile_property_lists.h"

#include <cstdint>
#include <string_view>

#include "testing/binary_list_writer.h"
#include "testing/property_list_builders.h"

namespace appwarden_test {
namespace {

constexpr std::string_view kIdentifier = "com.openai.codex";
constexpr std::string_view kDeclaration = kXmlDeclaration;

// An XML list naming Codex's identifier, then `entries`.
std::string Xml(const std::string& entries) {
  return XmlDictionary("<key>CFBundleIdentifier</key><string>" +
                       std::string(kIdentifier) + "</string>" + entries);
}

// The same list behind a processing instruction that readers end in
// different places: one that passes over quoted text in it reads the list;
// one that ends it at its first "?>" takes the list for a comment.
std::string BehindInstruction(const std::string& entries) {
  const std::string list = Xml(entries);
  return std::string(kDeclaration) + "<?x \" ?> <!-- \" ?>" +
         list.substr(kDeclaration.size()) + " -->";
}

// `count` keys of `prefix_length` + 5 letters whose djb2 hashes agree in
// their low eight bits: a dictionary that hashes keys so into 256 buckets puts
// them all in one.
std::vector<std::string> KeysInOneBucket(std::size_t count,
                                         std::size_t prefix_length) {
  const std::string prefix(prefix_length, 'x');
  std::uint32_t prefix_hash = 5381;
  for (const char c : prefix) prefix_hash = prefix_hash * 33 + c;
  std::vector<std::string> keys;
  std::string suffix = "aaaaa";
  while (keys.size() < count) {
    std::uint32_t hash = prefix_hash;
    for (const char c : suffix) hash = hash * 33 + c;
    if ((hash & 0xFF) == 0) keys.push_back(prefix + suffix);
    // The next suffix, as an odometer over a to z.
    for (std::size_t i = suffix.size(); i-- > 0;) {
      if (suffix[i] != 'z') {
        ++suffix[i];
        break;
      }
      suffix[i] = 'a';
    }
  }
  return keys;
}

std::string XmlKeys(const std::vector<std::string>& keys) {
  std::string entries;
  for (const std::string& key : keys) {
    entries += "<key>" + key + "</key><true/>";
  }
  return entries;
}

// A binary list {CFBundleIdentifier: Codex's, k: value}, where `add_value`
// adds the value's objects and yields its index.
template <typename AddValue>
std::string Binary(AddValue add_value) {
  BinaryListWriter writer;
  writer.Add("");
  const std::uint32_t identifier_key =
      writer.Add(BinaryListWriter::Ascii("CFBundleIdentifier"));
  const std::uint32_t identifier =
      writer.Add(BinaryListWriter::Ascii(kIdentifier));
  const std::uint32_t key = writer.Add(BinaryListWriter::Ascii("k"));
  const std::uint32_t value = add_value(writer);
  writer.Set(0, BinaryListWriter::Dictionary({identifier_key, key},
                                             {identifier, value}));
  return writer.Finish();
}

// {…, k: [s, s, …]}: `count` references to one ASCII string of `length`.
std::string BinarySharedString(std::size_t count, std::size_t length) {
  return Binary([&](BinaryListWriter& writer) {
    const std::uint32_t array = writer.Add("");
    const std::uint32_t text =
        writer.Add(BinaryListWriter::Ascii(std::string(length, 'a')));
    writer.Set(array, BinaryListWriter::Array(
                          std::vector<std::uint32_t>(count, text)));
    return array;
  });
}

// {…, k: [[…]]}: `levels` arrays, one in the other, each referring `fan`
// times to the next.
std::string BinaryNested(std::size_t levels, std::size_t fan) {
  return Binary([&](BinaryListWriter& writer) {
    const std::uint32_t first = writer.Add("");
    for (std::size_t level = 0; level < levels; ++level) {
      const std::uint32_t next =
          level + 1 < levels ? writer.Add("") : writer.Add("\x09");
      writer.Set(next - 1, BinaryListWriter::Array(
                               std::vector<std::uint32_t>(fan, next)));
    }
    return first;
  });
}

// {…, k: [s1, s2, …]}: `count` UTF-16 strings that overlap, each a header of
// six bytes whose text is all the headers after it.
std::string BinaryOverlappingStrings(std::size_t count) {
  return Binary([count](BinaryListWriter& writer) {
    const std::uint32_t array = writer.Add("");
    std::string headers;
    for (std::size_t i = 0; i < count; ++i) {
      headers +=
          "\x6F\x12" + BinaryListWriter::BigEndian((count - 1 - i) * 3, 4);
    }
    const std::uint32_t first = writer.Add(headers);
    std::vector<std::uint32_t> items = {first};
    for (std::size_t i = 1; i < count; ++i) {
      items.push_back(writer.AddInside(first, 6 * i));
    }
    writer.Set(array, BinaryListWriter::Array(items));
    return array;
  });
}

// {…, CFBundleVersion: value}, the value given as its raw bytes.
std::string BinaryVersion(const std::string& value) {
  BinaryListWriter writer;
  writer.Add(BinaryListWriter::Dictionary({1, 2}, {3, 4}));
  writer.Add(BinaryListWriter::Ascii("CFBundleIdentifier"));
  writer.Add(BinaryListWriter::Ascii("CFBundleVersion"));
  writer.Add(BinaryListWriter::Ascii(kIdentifier));
  writer.Add(value);
  return writer.Finish();
}

// {k: true, k: true, …, CFBundleIdentifier: Codex's}: `count` root keys that
// all refer to one string object `key`, before the identifier, so that a
// reader that decodes each key it looks at pays for `key` `count` times.
std::string BinarySharedRootKeys(std::size_t count, const std::string& key) {
  BinaryListWriter writer;
  writer.Add("");
  const std::uint32_t shared = writer.Add(key);
  const std::uint32_t value = writer.Add("\x09");
  std::vector<std::uint32_t> keys(count, shared);
  std::vector<std::uint32_t> values(count, value);
  keys.push_back(writer.Add(BinaryListWriter::Ascii("CFBundleIdentifier")));
  values.push_back(writer.Add(BinaryListWriter::Ascii(kIdentifier)));
  writer.Set(0, BinaryListWriter::Dictionary(keys, values));
  return writer.Finish();
}

// An ASCII string of `length` letters whose count follows its marker as an
// integer of 2^`width_power` bytes, the widest the format can say.
std::string AsciiWithWideCount(std::size_t length, unsigned width_power) {
  const std::size_t width = std::size_t{1} << width_power;
  return std::string(1, '\x5F') + static_cast<char>(0x10 | width_power) +
         std::string(width - 8, '\0') + BinaryListWriter::BigEndian(length, 8) +
         std::string(length, 'k');
}

// {CFBundleIdentifier: Codex's, CFBundleVersion: v}, where v's offset is the
// identifier's, the objects then holding `spare` bytes that nothing refers
// to: a reader that only adds up the sizes of the objects it reaches sees no
// overlap, and reads the identifier as the version.
std::string BinaryVersionAtIdentifier(std::size_t spare) {
  BinaryListWriter writer;
  writer.Add(BinaryListWriter::Dictionary({1, 2}, {3, 4}));
  writer.Add(BinaryListWriter::Ascii("CFBundleIdentifier"));
  writer.Add(BinaryListWriter::Ascii("CFBundleVersion"));
  const std::uint32_t identifier =
      writer.Add(BinaryListWriter::Ascii(kIdentifier));
  writer.AddInside(identifier, 0);
  writer.Add(std::string(spare, '\0'));
  return writer.Finish();
}

// {…, k: true}, with `count` more object indexes that nothing refers to, each
// at the offset of the key k: a reader that keeps a record for every index
// pays for all of them.
std::string BinaryManyIndexes(std::size_t count) {
  return Binary([count](BinaryListWriter& writer) {
    const std::uint32_t value = writer.Add("\x09");
    for (std::size_t i = 0; i < count; ++i) writer.AddInside(value, 0);
    return value;
  });
}

// {…, k: [true, true, …]}: `count` distinct objects, one reference each.
std::string BinaryManyObjects(std::size_t count) {
  return Binary([count](BinaryListWriter& writer) {
    const std::uint32_t array = writer.Add("");
    std::vector<std::uint32_t> items;
    for (std::size_t i = 0; i < count; ++i) items.push_back(writer.Add("\x09"));
    writer.Set(array, BinaryListWriter::Array(items));
    return array;
  });
}

std::string XmlAttributes(std::size_t count) {
  std::string attributes;
  for (std::size_t i = 0; i < count; ++i) {
    attributes += " a" + std::to_string(i) + "=\"\"";
  }
  return "<key>k</key><dict" + attributes + "/>";
}

}  // namespace

std::vector<NamedList> HostilePropertyLists() {
  constexpr bool kRead = true;
  constexpr bool kRefused = false;
  const std::string references =
      "<key>k</key><string>" + Repeat("&amp;", 209000) + "</string>";
  const std::string unclosed = "<key>k</key>" + Repeat("<array>", 149000);
  return {
      {"xml-209000-references", Xml(references), kRead},
      // A reader of XML ends the instruction at its first "?>" and takes what
      // follows for a comment that runs to the end: there is no list.
      {"xml-209000-references-behind-instruction",
       BehindInstruction(references), kRefused},
      {"xml-29000-keys-in-one-bucket-behind-instruction",
       BehindInstruction(XmlKeys(KeysInOneBucket(29000, 0))), kRefused},
      {"xml-8000-long-keys-in-one-bucket",
       Xml(XmlKeys(KeysInOneBucket(8000, 90))), kRead},
      {"xml-69000-arrays-nested-behind-instruction",
       BehindInstruction("<key>k</key>" + Repeat("<array>", 69000) +
                         Repeat("</array>", 69000)),
       kRefused},
      {"xml-149000-arrays-unclosed", Xml(unclosed), kRefused},
      {"xml-149000-arrays-unclosed-behind-instruction",
       BehindInstruction(unclosed), kRefused},
      {"xml-line-feeds",
       Xml("<key>k</key><string>" + Repeat("\n", 1040000) + "</string>"),
       kRead},
      {"xml-character-references",
       Xml("<key>k</key><string>" + Repeat("&#xE9;", 174000) + "</string>"),
       kRead},
      {"xml-comments",
       Xml("<key>k</key><array>" + Repeat("<!---->", 149000) + "</array>"),
       kRead},
      {"xml-processing-instructions",
       Xml("<key>k</key><array>" + Repeat("<?a?>", 209000) + "</array>"),
       kRead},
      // Within expat's memory bound the most attributes it reads; past it, a
      // tag is refused as soon as expat counts them.
      {"xml-12000-attributes", Xml(XmlAttributes(12000)), kRead},
      {"xml-95000-attributes", Xml(XmlAttributes(95000)), kRefused},
      {"xml-integer-with-leading-zero",
       Xml("<key>CFBundleShortVersionString</key><integer>010</integer>"),
       kRead},
      {"xml-integer-2-to-the-64",
       Xml("<key>CFBundleVersion</key><integer>18446744073709551616</"
           "integer>"),
       kRefused},
      {"xml-integer-below-the-signed-range",
       Xml("<key>CFBundleVersion</key>"
           "<integer>-9223372036854775809</integer>"),
       kRefused},
      {"binary-1000-references-to-a-string-of-900-KB",
       BinarySharedString(1000, 900000), kRead},
      {"binary-16370-references-to-a-string-of-900-KB",
       BinarySharedString(16370, 900000), kRead},
      {"binary-references-doubling-40-levels", BinaryNested(40, 2), kRefused},
      {"binary-100000-arrays-nested", BinaryNested(100000, 1), kRefused},
      {"binary-10000-strings-overlapping", BinaryOverlappingStrings(10000),
       kRefused},
      {"binary-8000-root-keys-sharing-a-UTF-16-string-of-450000-units",
       BinarySharedRootKeys(
           8000,
           BinaryListWriter::Utf16(std::vector<std::uint16_t>(450000, 0x00E9))),
       kRead},
      {"binary-4000-root-keys-sharing-a-key-with-a-32-KB-count",
       BinarySharedRootKeys(4000, AsciiWithWideCount(1, 15)), kRead},
      {"binary-250000-object-indexes", BinaryManyIndexes(250000), kRead},
      {"binary-110000-objects", BinaryManyObjects(110000), kRefused},
      {"binary-version-at-the-identifier-with-40-spare-bytes",
       BinaryVersionAtIdentifier(40), kRefused},
      {"binary-16-byte-integer-2-to-the-64-plus-5",
       BinaryVersion(std::string("\x14") + BinaryListWriter::BigEndian(1, 8) +
                     BinaryListWriter::BigEndian(5, 8)),
       kRefused},
  };
}

}  // namespace appwarden_test
