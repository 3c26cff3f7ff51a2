// The one table of platform cases: what platform.h promises for property-list
// values and refusals, canonical paths, file attributes and the run loop,
// written once and run against whichever layer the probe is built with. ctest
// runs it against the Linux layer; scripts/check-macos against the macOS
// layer's Foundation half on GNUstep; the Mac workflow against the macOS layer
// on a Mac. Each case states the answer; one that a layer answers otherwise
// fails the run. GNUstep's own Foundation reads a few lists otherwise than
// Apple's (each such case names how); on GNUstep, given --gnustep, those are
// reported as skipped, and they run on Linux and on a Mac.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "testing/binary_list_writer.h"
#include "testing/property_list_builders.h"

namespace {

namespace platform = appwarden::platform;
using appwarden_test::BinaryListWriter;
using appwarden_test::BinaryWith;
using appwarden_test::Repeat;
using platform::PropertyList;
using platform::PropertyValue;

// Every case asks for these keys.
constexpr std::string_view kKeys[] = {"k", "t", "f", "one", "zero"};

// The expected answer when only "k" is in the list. The probe asks for all of kKeys, and a key
// that the list lacks is simply absent from the answer.
PropertyList One(PropertyValue value) { return {{"k", std::move(value)}}; }

// An XML list as Foundation's writer begins one.
std::string Xml(const std::string& body) {
  // The body is markup already, so a case can place entities, CDATA sections or bytes that are not
  // UTF-8 exactly where it wants them.
  return appwarden_test::XmlDictionary(body, appwarden_test::kPlistDoctype);
}

// A binary dictionary of the given keys and values, each value given as the
// bytes of its object.
std::string Binary(
    const std::vector<std::pair<std::string, std::string>>& entries) {
  // Object 0 has to be the dictionary, but its references are known only once the keys and values
  // have been added. An empty object therefore holds the place and is replaced at the end. With
  // two entries the keys become objects 1 and 3 and the values 2 and 4.
  BinaryListWriter writer;
  writer.Add("");
  std::vector<std::uint32_t> keys, values;
  for (const auto& [key, value] : entries) {
    keys.push_back(writer.Add(BinaryListWriter::Ascii(key)));
    values.push_back(writer.Add(value));
  }
  writer.Set(0, BinaryListWriter::Dictionary(keys, values));
  return writer.Finish();
}

// `list` with another version byte, the eighth ("bplist0?").
std::string WithVersion(std::string list, char version) {
  // The list must be at least eight bytes long. It was passed by value, so the caller's copy keeps
  // its version, and as no byte moves, the offsets in the list stay right.
  list[7] = version;
  return list;
}

// {"k": [[...]]}: `levels` arrays, one in the other, each referring `fan`
// times to the next, the innermost holding true.
std::string BinaryNested(unsigned levels, unsigned fan) {
  // Object 0 is the dictionary, object 1 its key and object 2 the outermost array. The array of a
  // given level is object level + 2, so it refers to level + 3, the next one in. The file grows
  // only with levels * fan, while the value unfolds into fan^levels leaves: BinaryNested(60, 2)
  // writes 63 objects that stand for 2^60.
  BinaryListWriter writer;
  writer.Add(BinaryListWriter::Dictionary({1}, {2}));
  writer.Add(BinaryListWriter::Ascii("k"));
  for (unsigned level = 0; level < levels; ++level) {
    writer.Add(
        BinaryListWriter::Array(std::vector<std::uint32_t>(fan, level + 3)));
  }
  // 0x09 is the marker of true. It becomes object levels + 2, which is what the last array of the
  // loop refers to; with no levels at all it is the value of "k" itself.
  writer.Add("\x09");
  return writer.Finish();
}

// {"k": true} with offsets and references `size` bytes wide: the trailer
// allows any width of a byte or more, of which only the low 64 bits count.
std::string BinaryWithWideIntegers(unsigned size) {
  // Pads a number with leading zero bytes to the chosen width, so the value stays in the low
  // bytes.
  const auto big_endian = [size](std::uint64_t value) {
    return BinaryListWriter::BigEndian(value, size);
  };
  // Each offset is noted just before its object is appended. With 9-byte references the dictionary
  // starts at 8 and takes 1 + 9 + 9 bytes, so the key starts at 27, the value at 29 and the offset
  // table at 30.
  std::string bytes = "bplist00";
  std::vector<std::uint64_t> offsets;
  offsets.push_back(bytes.size());
  // 0xD1 marks a dictionary of one entry; the references to its key, object 1, and its value,
  // object 2, follow.
  bytes += std::string("\xD1") + big_endian(1) + big_endian(2);
  offsets.push_back(bytes.size());
  bytes += BinaryListWriter::Ascii("k");
  offsets.push_back(bytes.size());
  bytes += "\x09";
  // Taken before the table is written, because the trailer must give the place where the table
  // begins.
  const std::uint64_t table = bytes.size();
  for (const std::uint64_t offset : offsets) bytes += big_endian(offset);
  // The trailer is always 32 bytes: six unused ones, the two widths in a byte each, then the
  // object count, the top object and the table's offset in 8 bytes each. A reader finds it by
  // counting back from the end, so nothing may follow it.
  bytes += std::string(6, '\0');
  bytes += static_cast<char>(size);
  bytes += static_cast<char>(size);
  bytes += BinaryListWriter::BigEndian(offsets.size(), 8);
  bytes += BinaryListWriter::BigEndian(0, 8);
  bytes += BinaryListWriter::BigEndian(table, 8);
  return bytes;
}

// {"k": v}, where v begins where the key "k" does, and the objects hold spare
// bytes that nothing refers to.
std::string BinaryValueAtItsKey() {
  // The value, object 2, gets the offset of object 1 plus 0, so two entries of the offset table
  // name the same byte. The eight zero bytes become object 3, which the dictionary does not
  // mention.
  BinaryListWriter writer;
  writer.Add(BinaryListWriter::Dictionary({1}, {2}));
  const std::uint32_t key = writer.Add(BinaryListWriter::Ascii("k"));
  writer.AddInside(key, 0);
  writer.Add(std::string(8, '\0'));
  return writer.Finish();
}

// `text` (ASCII) in UTF-16, little-endian, with or without a byte order mark.
std::string Utf16(std::string_view text, bool byte_order_mark) {
  // The mark is the two bytes FF FE. Each character is then followed by a zero byte, "<" becoming
  // 3C 00, which is right for ASCII only.
  std::string bytes = byte_order_mark ? "\xFF\xFE" : "";
  for (const char c : text) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// Built with a count because a literal of zero bytes would end at its first NUL. It serves as the
// upper half of a 16-byte integer and as the payload of a date.
const std::string kZero8(8, '\0');
// The same eight bytes mean -1 as an 8-byte integer and 2^64-1 as the lower half of a 16-byte
// integer whose upper half is zero.
const std::string kOnes8(8, '\xFF');

// An empty expected answer differs from a list whose value is std::monostate: the first refuses
// the whole file, the second reads it and reports the key as present with a value that has no
// plain form, such as a date, data or an array. A case that leaves out the last field runs on
// every layer.
struct ListCase {
  const char* name;
  std::string bytes;
  std::optional<PropertyList> expected;  // nothing: the list is refused
  // How GNUstep's Foundation reads the list otherwise than Apple's, if it does.
  const char* gnustep_reads_otherwise = nullptr;
};

// The expected types matter as much as the numbers: an integer up to 2^63-1 is expected as signed
// and one above it as unsigned, so 2^63-1 and 2^63 fall on different sides. A new case has to name
// its type exactly, or Describe will report a difference.
std::vector<ListCase> PropertyListCases() {
  // Used for the refused 2^64 as well, since a reader that clamps would accept that number instead
  // of refusing it.
  const char* const kClamps = "its reader clamps integers above 2^63-1";
  const char* const kNo16Bytes = "its binary reader has no 16-byte integers";
  const char* const kNarrowReferences =
      "its binary reader refuses offsets and references this wide";
  // Bytes that hold a NUL are built with an explicit length, since "\x10\x00" as a plain literal
  // would lose its second byte. Some cases stand in pairs on both sides of a limit: 511 arrays
  // inside the dictionary are read and 512 are refused, and 2^12 unfolded objects are read while
  // 2^60 are refused. The string of 2^20 letters fills 1 MiB by itself, so the markup around it
  // takes the file over.
  return {
      // Values.
      {"XML integer 2^63",
       Xml("<key>k</key><integer>9223372036854775808</integer>"),
       One(std::uint64_t{1} << 63), kClamps},
      {"XML integer 2^64-1",
       Xml("<key>k</key><integer>18446744073709551615</integer>"),
       One(UINT64_MAX), kClamps},
      {"XML integer -1", Xml("<key>k</key><integer>-1</integer>"),
       One(std::int64_t{-1})},
      {"XML integer -2^63",
       Xml("<key>k</key><integer>-9223372036854775808</integer>"),
       One(INT64_MIN)},
      {"XML hexadecimal integer", Xml("<key>k</key><integer>0x10</integer>"),
       One(std::int64_t{16}), "its reader reads no hexadecimal integer"},
      {"XML booleans beside integers",
       Xml("<key>t</key><true/><key>one</key><integer>1</integer>"
           "<key>f</key><false/><key>zero</key><integer>0</integer>"),
       PropertyList{{"t", true},
                    {"one", std::int64_t{1}},
                    {"f", false},
                    {"zero", std::int64_t{0}}}},
      {"XML real", Xml("<key>k</key><real>-1.25e2</real>"), One(-125.0)},
      {"XML real too large for JSON", Xml("<key>k</key><real>1e400</real>"),
       One(std::monostate())},
      {"XML string of every kind of character",
       Xml("<key>k</key><string>a\tb\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80"
           "&amp;&lt;&gt;&quot;&apos;&#x1F600;&#233;</string>"),
       One(std::string("a\tb\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80&<>\"'"
                       "\xF0\x9F\x98\x80\xC3\xA9"))},
      {"XML string with its line ends kept",
       Xml("<key>k</key><string>a\r\nb\rc</string>"), One("a\r\nb\rc")},
      {"XML string in a CDATA section",
       Xml("<key>k</key><string><![CDATA[<b>&amp;]]></string>"),
       One("<b>&amp;"), "its reader drops CDATA sections"},
      {"XML date and data",
       Xml("<key>k</key><date>2020-01-02T03:04:05Z</date>"
           "<key>t</key><data>AAE=</data>"),
       PropertyList{{"k", std::monostate()}, {"t", std::monostate()}}},
      {"XML nested 511 deep",
       Xml("<key>k</key>" + Repeat("<array>", 511) + Repeat("</array>", 511)),
       One(std::monostate())},
      {"binary 16-byte integer 2^63",
       BinaryWith("\x14" + kZero8 + BinaryListWriter::BigEndian(1ull << 63, 8)),
       One(std::uint64_t{1} << 63), kNo16Bytes},
      {"binary 16-byte integer 2^64-1", BinaryWith("\x14" + kZero8 + kOnes8),
       One(UINT64_MAX), kNo16Bytes},
      {"binary 8-byte integer -1", BinaryWith("\x13" + kOnes8),
       One(std::int64_t{-1})},
      {"binary 4-byte integer, unsigned", BinaryWith("\x12\xFF\xFF\xFF\xFF"),
       One(std::int64_t{4294967295})},
      {"binary booleans beside integers",
       Binary({{"t", "\x09"},
               {"one", std::string("\x10\x01", 2)},
               {"f", "\x08"},
               {"zero", std::string("\x10\x00", 2)}}),
       PropertyList{{"t", true},
                    {"one", std::int64_t{1}},
                    {"f", false},
                    {"zero", std::int64_t{0}}}},
      {"binary 4-byte real", BinaryWith(std::string("\x22\x3F\xC0\x00\x00", 5)),
       One(1.5)},
      {"binary ASCII string holding NUL",
       BinaryWith(BinaryListWriter::Ascii(std::string("a\0b", 3))),
       One(std::string("a\0b", 3))},
      {"binary UTF-16 string holding NUL and a pair",
       BinaryWith(BinaryListWriter::Utf16({'a', 0, 0xD83D, 0xDE00})),
       One(std::string("a\0\xF0\x9F\x98\x80", 6))},
      {"binary date and data",
       Binary({{"k", "\x33" + kZero8}, {"t", "\x42xy"}}),
       PropertyList{{"k", std::monostate()}, {"t", std::monostate()}}},
      {"binary list of version 01", WithVersion(BinaryWith("\x09"), '1'),
       One(true), "its reader knows only version 00"},
      {"binary nested 400 deep", BinaryNested(400, 1), One(std::monostate())},
      {"binary unfolding into 2^12 objects", BinaryNested(12, 2),
       One(std::monostate())},
      // Refusals.
      {"OpenStep text", "{ k = v; }", std::nullopt},
      {"strings file", "\"k\" = \"v\";\n", std::nullopt},
      {"XML in UTF-16 with a byte order mark",
       Utf16(Xml("<key>k</key><string>v</string>"), true), std::nullopt},
      {"XML in UTF-16 without one",
       Utf16(Xml("<key>k</key><string>v</string>"), false), std::nullopt},
      {"XML in ISO-8859-1",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><dict><key>k"
       "</key><string>caf\xE9</string></dict></plist>",
       std::nullopt},
      {"XML followed by garbage",
       Xml("<key>k</key><string>v</string>") + "garbage", std::nullopt},
      {"XML holding NUL",
       Xml("<key>k</key><string>a" + std::string(1, '\0') + "b</string>"),
       std::nullopt},
      {"not a property list", "hello", std::nullopt},
      {"XML not UTF-8 in a nested string",
       Xml("<key>k</key><array><string>ok</string><string>\xC3(</string>"
           "</array>"),
       std::nullopt},
      {"XML not UTF-8 in a key", Xml("<key>\xFF</key><true/>"), std::nullopt},
      {"XML lone surrogate by reference",
       Xml("<key>k</key><string>&#xD800;</string>"), std::nullopt,
       "its reader makes an empty string of it"},
      {"XML integer 2^64",
       Xml("<key>k</key><integer>18446744073709551616</integer>"), std::nullopt,
       kClamps},
      // XML forbids them, but Foundation's writer leaves controls in text as
      // they are, and its reader converts any character reference.
      {"XML NUL by reference", Xml("<key>k</key><string>a&#0;b</string>"),
       One(std::string("a\0b", 3))},
      {"XML escape and U+FFFF by reference",
       Xml("<key>k</key><string>&#x1B;&#65535;</string>"),
       One(std::string("\x1B\xEF\xBF\xBF"))},
      {"XML raw control byte", Xml("<key>k</key><string>a\x01b</string>"),
       One(std::string("a\x01b"))},
      {"XML nested 512 deep",
       Xml("<key>k</key>" + Repeat("<array>", 512) + Repeat("</array>", 512)),
       std::nullopt},
      {"XML nested 200000 deep",
       Xml("<key>k</key>" + Repeat("<array>", 200000)), std::nullopt},
      {"XML top-level array",
       "<?xml version=\"1.0\"?><plist><array><string>a</string></array>"
       "</plist>",
       std::nullopt},
      {"larger than 1 MiB",
       Xml("<key>k</key><string>" + std::string(1 << 20, 'a') + "</string>"),
       std::nullopt},
      {"empty", "", std::nullopt},
      {"binary UTF-16 lone high surrogate",
       BinaryWith(BinaryListWriter::Utf16({'a', 0xD800, 'b'})), std::nullopt},
      {"binary UTF-16 lone low surrogate in a key",
       [] {
         // The only fault of this list is its key, a lone U+DC00; the value is a valid true. The
         // whole list is expected to be refused although nobody asks for that key.
         BinaryListWriter writer;
         writer.Add(BinaryListWriter::Dictionary({1}, {2}));
         writer.Add(BinaryListWriter::Utf16({0xDC00}));
         writer.Add("\x09");
         return writer.Finish();
       }(),
       std::nullopt},
      {"binary 16-byte integer 2^64+5",
       BinaryWith("\x14" + BinaryListWriter::BigEndian(1, 8) +
                  BinaryListWriter::BigEndian(5, 8)),
       std::nullopt},
      {"binary 16-byte integer -1", BinaryWith("\x14" + kOnes8 + kOnes8),
       std::nullopt},
      {"binary offsets and references 9 bytes wide", BinaryWithWideIntegers(9),
       One(true), kNarrowReferences},
      {"binary offsets and references 16 bytes wide",
       BinaryWithWideIntegers(16), One(true), kNarrowReferences},
      // Foundation would read the key's bytes as the value too.
      {"binary value at its key's offset", BinaryValueAtItsKey(), std::nullopt},
      {"binary nested 90000 deep", BinaryNested(90000, 1), std::nullopt},
      {"binary unfolding into 2^60 objects", BinaryNested(60, 2), std::nullopt},
  };
}

// Makes control bytes, NUL included, visible in the report. The backslash is escaped too, so that
// a real byte 01, shown as \x01, and the four typed characters \x01, shown as \\x01, cannot be
// taken for each other when Check compares texts.
std::string Escaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test for
    // control bytes below. As unsigned it is 195 and goes out unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else if (byte < 0x20) {
      // Room for the four characters of a code such as \x1b and the closing NUL.
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Expected and actual lists are compared as these texts, so each value carries the name of its
// type: the integer 1 gives "signed 1" and the boolean "boolean true", which a comparison of bare
// values could confuse. A list with none of the keys gives an empty text, not "refused".
std::string Describe(const std::optional<PropertyList>& list) {
  if (!list) return "refused";
  std::ostringstream text;
  const char* separator = "";
  for (const auto& [key, value] : *list) {
    text << separator << key << "=";
    separator = ", ";
    if (const auto* string = std::get_if<std::string>(&value)) {
      text << "string \"" << Escaped(*string) << "\"";
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
      text << "signed " << *integer;
    } else if (const auto* natural = std::get_if<std::uint64_t>(&value)) {
      text << "unsigned " << *natural;
    } else if (const auto* real = std::get_if<double>(&value)) {
      text << "real " << *real;
    } else if (const auto* boolean = std::get_if<bool>(&value)) {
      text << "boolean " << (*boolean ? "true" : "false");
    } else {
      // What remains is std::monostate: the key was found, but its value has no plain form.
      text << "nothing";
    }
  }
  return text.str();
}

// The stream is a temporary, so it is flushed and closed when the statement ends, and the layer
// reads a complete file afterwards. Binary mode keeps line ends and NUL bytes as given.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the sections against one folder and counts the cases that fail without stopping at them, so
// one run reports them all. The sections are not independent: Attributes uses the folder and file
// that CanonicalPaths creates, and so has to come after it.
class Probe {
 public:
  Probe(std::string root, bool on_gnustep)
      : root_(std::move(root)), on_gnustep_(on_gnustep) {}

  // Skipped cases are not counted as failures, so a GNUstep run can pass without having answered
  // them.
  bool passed() const { return failures_ == 0; }

  void PropertyLists() {
    // Advances only for the cases that run, giving each its own file, so no case reads what
    // another one left.
    int index = 0;
    for (const ListCase& c : PropertyListCases()) {
      if (on_gnustep_ && c.gnustep_reads_otherwise != nullptr) {
        std::cout << "skipped on GNUstep: property list: " << c.name << " ("
                  << c.gnustep_reads_otherwise << ")\n";
        continue;
      }
      const std::string path = root_ + "/list" + std::to_string(index++);
      Write(path, c.bytes);
      Check("property list", c.name, Describe(c.expected),
            Describe(platform::ReadPropertyList(
                path, {kKeys[0], kKeys[1], kKeys[2], kKeys[3], kKeys[4]})));
    }
    // Only a regular file is read, and never waited on.
    mkfifo((root_ + "/fifo").c_str(), 0600);
    // The entries below would each trap a careless reader differently: opening a FIFO without a
    // writer blocks, a folder has no bytes to read, and /dev/zero never comes to an end.
    mkdir((root_ + "/folder").c_str(), 0755);
    for (const std::string& path :
         {root_ + "/fifo", root_ + "/folder", root_ + "/missing",
          std::string("/dev/zero")}) {
      // Relative leaves /dev/zero as it is, since that path lies outside the probe's folder.
      Check("property list", Relative(path), "refused",
            Describe(platform::ReadPropertyList(path, {"k"})));
    }
    Write(root_ + "/regular", Xml("<key>k</key><string>v</string>"));
    // The target is relative, so it is looked up in the folder that holds the link and not in the
    // current one.
    symlink("regular", (root_ + "/regular-link").c_str());
    Check("property list", "a link to a regular file", Describe(One("v")),
          Describe(platform::ReadPropertyList(root_ + "/regular-link", {"k"})));
  }

  // Creates the folder, the file and the link that its cases go through, then compares each
  // canonical path in its "R" form, so the expected texts do not depend on the random name of the
  // probe's folder.
  void CanonicalPaths() {
    mkdir((root_ + "/dir").c_str(), 0755);
    Write(root_ + "/dir/file", "hello");
    symlink("dir", (root_ + "/link").c_str());
    // The relative case counts on main having made the probe's folder the current one. In "dot-dot
    // after a link" the answer is the same whether the dots are taken from the text or from the
    // link's target, as both lie directly in R. The missing tails must be kept although nothing
    // exists there.
    const struct {
      const char* name;
      std::string path;
      const char* expected;
    } cases[] = {
        {"plain", root_ + "/dir/file", "R/dir/file"},
        {"trailing slash", root_ + "/dir/", "R/dir"},
        {"dot and dot-dot", root_ + "/dir/./../dir/file", "R/dir/file"},
        {"through a link", root_ + "/link/file", "R/dir/file"},
        {"the link itself", root_ + "/link", "R/dir"},
        {"dot-dot after a link", root_ + "/link/../dir/file", "R/dir/file"},
        {"missing tail", root_ + "/dir/missing/child", "R/dir/missing/child"},
        {"missing tail through a link", root_ + "/link/missing",
         "R/dir/missing"},
        {"relative", "dir/file", "R/dir/file"},
        {"root", "/", "/"},
    };
    for (const auto& c : cases) {
      Check("canonical path", c.name, c.expected,
            Relative(platform::CanonicalPath(c.path)));
    }
  }

  // Each item's modification time is set to a moment with a fraction, so that
  // the expected attributes need no field of stat's whose name differs
  // between the systems.
  void Attributes() {
    // A quarter of a second, 250000000 ns, is an exact binary fraction, so kModified holds the
    // same moment as the two integers without rounding.
    constexpr time_t kSeconds = 1600000000;
    constexpr long kNanoseconds = 250000000;
    constexpr double kModified = 1600000000.25;
    // Relies on dir/file from CanonicalPaths.
    symlink("dir/file", (root_ + "/file-link").c_str());
    const struct {
      const char* name;
      bool directory;
    } cases[] = {{"dir/file", false}, {"file-link", false}, {"dir", true}};
    for (const auto& c : cases) {
      const std::string path = root_ + "/" + c.name;
      // The first entry is the access time, the second the modification time.
      const timespec times[2] = {{kSeconds, kNanoseconds},
                                 {kSeconds, kNanoseconds}};
      // Without AT_SYMLINK_NOFOLLOW the call would stamp the file behind file-link and leave the
      // link with the time of its creation.
      utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
      struct stat status;
      // lstat describes the link itself, so the layer must not follow it either: file-link is
      // expected to have size 8, the length of "dir/file", while the file it points to has the 5
      // bytes of "hello".
      lstat(path.c_str(), &status);
      const std::optional<platform::FileAttributes> attributes =
          platform::AttributesOfItem(path);
      std::ostringstream expected, got;
      // A folder's size depends on the file system; a file's and a link's do
      // not.
      expected << "size "
               << (c.directory ? "any"
                               : std::to_string(static_cast<std::uint64_t>(
                                     status.st_size)))
               << ", file system " << status.st_dev << ", file "
               << status.st_ino << ", modified " << kModified;
      // Attributes that are missing give "none", which matches no expected text here, so the case
      // fails without the empty optional being read.
      if (attributes) {
        got << "size "
            << (c.directory ? "any" : std::to_string(attributes->size))
            << ", file system " << attributes->file_system_number << ", file "
            << attributes->file_number << ", modified "
            << attributes->modification_time;
      } else {
        got << "none";
      }
      Check("attributes", c.name, expected.str(), got.str());
      Check("exists", c.name, "yes", platform::FileExists(path) ? "yes" : "no");
    }
    Check("attributes", "missing", "none",
          platform::AttributesOfItem(root_ + "/missing") ? "given" : "none");
    Check("exists", "missing", "no",
          platform::FileExists(root_ + "/missing") ? "yes" : "no");
  }

  // A pause sleeps rather than spins, and a report from another thread ends a
  // wait long before its deadline, even one made before the wait began.
  void RunLoop() {
    // One workspace serves all three cases, so the pause also shows that a wait with nothing to
    // report lasts until its deadline.
    const std::unique_ptr<platform::Workspace> workspace =
        platform::MakeWorkspace();
    const auto started = std::chrono::steady_clock::now();
    // Counts the processor time of the process, which a sleeping wait hardly uses; one that spins
    // for 0.3 seconds would use about as much.
    const std::clock_t cpu_started = std::clock();
    workspace->RunUntil(platform::DeadlineFromNow(0.3));
    const double slept = std::chrono::duration<double>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    const double cpu =
        static_cast<double>(std::clock() - cpu_started) / CLOCKS_PER_SEC;
    // Both limits leave room for a busy machine: the wait may end a little under 0.3 seconds, and
    // up to 0.2 seconds of processor time is put down to other work.
    Check("run loop", "a pause", "slept",
          slept >= 0.25 && cpu < 0.2 ? "slept" : "did not sleep");

    struct Outcome {
      // The only atomic member. The callback sets it last and the waiting thread reads it first,
      // so once it reads true the three plain members are complete and may be read without a lock.
      std::atomic<bool> done{false};
      bool application = false;
      bool error = false;
      bool other_thread = false;
    };
    // Shared with the callback, which may still run after this method has given up waiting and
    // returned; a local variable would be gone by then.
    auto outcome = std::make_shared<Outcome>();
    const std::thread::id main_thread = std::this_thread::get_id();
    // Nothing exists at this path, so the request is bound to fail, and the callback should bring
    // an error and no application.
    workspace->OpenApplication(
        root_ + "/Missing.app", platform::OpenConfiguration(),
        [outcome, main_thread](
            std::unique_ptr<platform::RunningApplication> application,
            std::optional<int> error) {
          outcome->application = application != nullptr;
          outcome->error = error.has_value();
          outcome->other_thread = std::this_thread::get_id() != main_thread;
          // Has to stay the last store, as the other thread may read the members above as soon as
          // it sees this one.
          outcome->done = true;
        });
    const auto waited = std::chrono::steady_clock::now();
    const platform::Deadline deadline = platform::DeadlineFromNow(20);
    // A wait may end before the report has come, so the flag is checked again after each one. The
    // deadline is fixed once, outside the loop, so repeated waits together still last 20 seconds
    // at most.
    while (!outcome->done && platform::TimeIntervalSinceNow(deadline) > 0) {
      workspace->RunUntil(deadline);
    }
    const double wait =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - waited)
            .count();
    std::ostringstream got;
    // Joined into one text so that a failure shows all the facts at once. Ten seconds lies midway
    // between a prompt report and the deadline of 20, so a slow machine does not blur the two.
    got << (outcome->done ? "reported" : "not reported")
        << (outcome->other_thread ? " from another thread"
                                  : " on the main thread")
        << ", application " << (outcome->application ? "given" : "none")
        << ", error " << (outcome->error ? "given" : "none") << ", wait "
        << (wait < 10 ? "ended early" : "lasted to its deadline");
    Check("run loop", "an open request that fails",
          "reported from another thread, application none, error given, wait "
          "ended early",
          got.str());

    // A report that comes while no wait runs, after the caller looked for it
    // and before it waits, is not lost: the next wait ends at once.
    auto reported = std::make_shared<std::atomic<bool>>(false);
    workspace->OpenApplication(
        root_ + "/Missing.app", platform::OpenConfiguration(),
        [reported](std::unique_ptr<platform::RunningApplication>,
                   std::optional<int>) { *reported = true; });
    const platform::Deadline reported_by = platform::DeadlineFromNow(20);
    // Sleeps instead of calling RunUntil, because no wait may be running when the report arrives.
    // That works only because the callback comes on another thread; one that needed this thread's
    // loop would never be called here.
    while (!*reported && platform::TimeIntervalSinceNow(reported_by) > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto later = std::chrono::steady_clock::now();
    // A fresh deadline of 20 seconds: if the earlier report had been forgotten, this call would
    // last until then.
    workspace->RunUntil(platform::DeadlineFromNow(20));
    const double later_wait =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - later)
            .count();
    Check("run loop", "a report made before the wait",
          "reported, wait ended early",
          std::string(*reported ? "reported" : "not reported") + ", wait " +
              (later_wait < 10 ? "ended early" : "lasted to its deadline"));
  }

 private:
  // `path` with the probe's folder, in the layer's canonical form, written as
  // "R".
  std::string Relative(const std::string& path) const {
    // The root is put in canonical form first, because /tmp can itself be a link, as on macOS, and
    // the layer's answers would then not begin with the path that mkdtemp gave.
    const std::string root = platform::CanonicalPath(root_);
    // A path that does not begin with the root, such as "/", comes back whole. Otherwise the root
    // is cut off: with the root /tmp/p, /tmp/p/dir gives "R/dir" and /tmp/p itself gives "R".
    if (path.compare(0, root.size(), root) != 0) return path;
    std::string relative = "R";  // appended: `"R" + ...` warns (-Wrestrict)
    relative.append(path, root.size());
    return relative;
  }

  // Passes only when the two texts are equal to the byte, so the wording that a section builds for
  // its expected and actual answers has to match exactly.
  void Check(const char* section, const std::string& name,
             const std::string& expected, const std::string& got) {
    if (got == expected) {
      std::cout << "ok " << section << ": " << name << "\n";
      return;
    }
    ++failures_;
    std::cout << "FAILED " << section << ": " << name
              << "\n  expected: " << expected << "\n  got:      " << got
              << "\n";
  }

  // Holds no slash at its end; the sections append "/name" to it.
  const std::string root_;
  const bool on_gnustep_;
  // Raised only by Check, and read by passed() for the exit status.
  int failures_ = 0;
};

}  // namespace

// The exit status is what a calling script sees: 0 when no case failed, 1 after a failed case or
// when the folder could not be set up.
int main(int argc, char** argv) {
  const bool on_gnustep = argc > 1 && std::string_view(argv[1]) == "--gnustep";
  // An array and not a pointer to a literal, because mkdtemp writes the random characters over the
  // X's in place.
  char pattern[] = "/tmp/platform-probe-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string root = pattern;
  // The relative path in CanonicalPaths is resolved against the current folder, so this has to
  // happen before the sections run.
  if (chdir(root.c_str()) != 0) return 1;

  Probe probe(root, on_gnustep);
  probe.PropertyLists();
  probe.CanonicalPaths();
  probe.Attributes();
  probe.RunLoop();

  // Given an error code, remove_all does not throw, so a leftover file cannot change the result of
  // the run.
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  std::cout << (probe.passed() ? "all cases passed\n" : "some cases failed\n");
  return probe.passed() ? 0 : 1;
}
