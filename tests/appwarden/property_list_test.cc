// Property lists through the Linux platform layer: both formats, the values
// kept, and every list that is refused (hostile nesting, bad UTF-8, size, files
// that are not regular), each answered promptly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "elapsed.h"
#include "platform/platform.h"
#include "temp_dir.h"
#include "testing/property_list_writer.h"

namespace {

namespace fs = std::filesystem;
namespace platform = appwarden::platform;
using appwarden_test::PlistData;
using appwarden_test::PlistDate;
using appwarden_test::PlistFormat;
using appwarden_test::WritePropertyList;
using testing_support::SecondsSince;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(PropertyListTest, BothFormatsYieldTheTopLevelValues) {
  for (const PlistFormat format : {PlistFormat::kXml, PlistFormat::kBinary}) {
    TempDir dir;
    WritePropertyList(dir / "Info.plist",
                      {{"s", std::string("caf\xC3\xA9 / \"x\"")},
                       {"i", std::int64_t{42}},
                       {"r", 2.5},
                       {"b", true},
                       {"d", PlistDate{}},
                       {"x", PlistData{}}},
                      format);
    const auto list = platform::ReadPropertyList(dir / "Info.plist");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 6u);
    EXPECT_EQ(std::get<std::string>(list->at("s")), "caf\xC3\xA9 / \"x\"");
    EXPECT_EQ(std::get<std::int64_t>(list->at("i")), 42);
    EXPECT_EQ(std::get<double>(list->at("r")), 2.5);
    EXPECT_EQ(std::get<bool>(list->at("b")), true);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(list->at("d")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(list->at("x")));
  }
}

// XML text of a dictionary holding `inner` under the key "k".
std::string XmlDictionary(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
         "version=\"1.0\"><dict><key>k</key>" +
         inner + "</dict></plist>\n";
}

// A binary list: a dictionary whose value is `depth` arrays nested in one
// another, each level referring to the next `fan` times.
std::string NestedBinaryList(unsigned depth, unsigned fan) {
  std::string bytes = "bplist00";
  std::vector<std::uint32_t> offsets;
  const unsigned objects = depth + 3;  // dictionary, key, arrays, leaf
  offsets.push_back(bytes.size());
  bytes += "\xD1";
  bytes += std::string("\x00\x00\x01\x00\x00\x02",
                       6);  // key: object 1, value: object 2
  offsets.push_back(bytes.size());
  bytes += "\x51k";
  for (unsigned level = 0; level < depth; ++level) {
    offsets.push_back(bytes.size());
    bytes += static_cast<char>(0xA0 | fan);
    const unsigned next = level + 3;
    for (unsigned i = 0; i < fan; ++i) {
      bytes += static_cast<char>(next >> 16 & 0xFF);
      bytes += static_cast<char>(next >> 8 & 0xFF);
      bytes += static_cast<char>(next & 0xFF);
    }
  }
  offsets.push_back(bytes.size());
  bytes += "\x09";
  const std::size_t table = bytes.size();
  for (const std::uint32_t offset : offsets) {
    bytes += static_cast<char>(offset >> 16 & 0xFF);
    bytes += static_cast<char>(offset >> 8 & 0xFF);
    bytes += static_cast<char>(offset & 0xFF);
  }
  std::string trailer(32, '\0');
  trailer[6] = 3;
  trailer[7] = 3;
  for (int i = 0; i < 8; ++i) {
    trailer[15 - i] = static_cast<char>(
        static_cast<std::uint64_t>(objects) >> (8 * i) & 0xFF);
    trailer[31 - i] =
        static_cast<char>(static_cast<std::uint64_t>(table) >> (8 * i) & 0xFF);
  }
  return bytes + trailer;
}

// A binary list {"a\0": true} whose key is UTF-16 text holding a NUL
// character, which libplist can only hand back by aborting the program.
std::string BinaryListWithNulKey() {
  const char objects[] =
      "bplist00"
      "\xD1\x01\x02"          // object 0 at 8: the dictionary
      "\x62\x00\x61\x00\x00"  // object 1 at 11: the key, two UTF-16 units
      "\x09"                  // object 2 at 16: true
      "\x08\x0B\x10";         // the offset table, at 17
  std::string trailer(32, '\0');
  trailer[6] = 1;    // offset size
  trailer[7] = 1;    // reference size
  trailer[15] = 3;   // objects
  trailer[31] = 17;  // where the offset table begins
  return std::string(objects, sizeof objects - 1) + trailer;
}

TEST(PropertyListTest, RefusedListsYieldNothing) {
  TempDir dir;
  std::string deep_xml;
  for (int i = 0; i < 200000; ++i) deep_xml += "<array>";
  const struct {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"top-level array", "<plist><array><string>a</string></array></plist>"},
      {"not a property list", "hello"},
      {"empty", ""},
      {"invalid UTF-8 in a nested string",
       XmlDictionary(
           "<array><string>ok</string><string>\xC3(</string></array>")},
      {"invalid UTF-8 in a key", XmlDictionary("<key>\xFF</key><true/>")},
      {"surrogate from a character reference",
       XmlDictionary("<string>&#xD800;</string>")},
      {"XML nested 200000 deep", XmlDictionary(deep_xml)},
      {"binary nested 90000 deep", NestedBinaryList(90000, 1)},
      {"binary unfolding into 2^60 objects", NestedBinaryList(60, 2)},
      {"binary key holding a NUL character", BinaryListWithNulKey()},
      {"larger than 1 MiB",
       XmlDictionary("<string>" + std::string(1 << 20, 'a') + "</string>")},
  };
  for (const auto& entry : cases) {
    WriteFile(dir / "list", entry.bytes);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::ReadPropertyList(dir / "list")) << entry.name;
    EXPECT_LT(SecondsSince(start), 10.0) << entry.name;
  }
  // Within the limits the same shapes are read.
  std::string nested;
  for (int i = 0; i < 400; ++i) nested += "<array>";
  for (int i = 0; i < 400; ++i) nested += "</array>";
  WriteFile(dir / "list", XmlDictionary(nested));
  EXPECT_TRUE(platform::ReadPropertyList(dir / "list"));
  WriteFile(dir / "list", NestedBinaryList(400, 1));
  EXPECT_TRUE(platform::ReadPropertyList(dir / "list"));
  WriteFile(dir / "list", NestedBinaryList(12, 2));
  EXPECT_TRUE(platform::ReadPropertyList(dir / "list"));
}

TEST(PropertyListTest, OnlyRegularFilesAreRead) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_directory(dir / "folder");
  WritePropertyList(dir / "real", {{"a", std::string("b")}}, PlistFormat::kXml);
  fs::create_symlink(dir / "real", dir / "link");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::ReadPropertyList(dir / "fifo"));
  EXPECT_LT(SecondsSince(start), 5.0);
  EXPECT_FALSE(platform::ReadPropertyList(dir / "folder"));
  EXPECT_FALSE(platform::ReadPropertyList(dir / "missing"));
  EXPECT_FALSE(platform::ReadPropertyList("/dev/zero"));
  EXPECT_TRUE(platform::ReadPropertyList(dir / "link"));
}

// A list read again is read as it is now, however it changed: even rewritten in
// place with its inode, size and modification time kept.
TEST(PropertyListTest, AListReadAgainIsReadAsItIsNow) {
  const auto rewrite_in_place = [](const fs::path& path,
                                   const std::string& to) {
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, to.data(), to.size()), static_cast<ssize_t>(to.size()));
    close(fd);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const auto replace = [](const fs::path& path, const std::string& to) {
    WriteFile(path.string() + ".new", to);
    fs::rename(path.string() + ".new", path);
  };
  const struct {
    const char* name;
    std::function<void(const fs::path&, const std::string&)> change;
    std::string to;
    std::optional<std::string> value;  // of "k"; nothing: the list is refused
  } cases[] = {
      {"rewritten in place, identity kept", rewrite_in_place,
       "<plist><dict><key>k</key><string>new</string></dict></plist>", "new"},
      {"replaced", replace,
       "<plist><dict><key>k</key><string>other</string></dict></plist>",
       "other"},
      {"emptied", rewrite_in_place, "", std::nullopt},
  };
  for (const auto& entry : cases) {
    TempDir dir;
    const fs::path path = dir / "Info.plist";
    WriteFile(path,
              "<plist><dict><key>k</key><string>old</string></dict></plist>");
    for (int i = 0; i < 2; ++i) {
      const auto list = platform::ReadPropertyList(path);
      ASSERT_TRUE(list) << entry.name;
      EXPECT_EQ(list->at("k"), platform::PropertyValue("old")) << entry.name;
    }
    entry.change(path, entry.to);
    const auto list = platform::ReadPropertyList(path);
    if (!entry.value) {
      EXPECT_FALSE(list) << entry.name;
      continue;
    }
    ASSERT_TRUE(list) << entry.name;
    EXPECT_EQ(list->at("k"), platform::PropertyValue(*entry.value))
        << entry.name;
  }
}

}  // namespace
