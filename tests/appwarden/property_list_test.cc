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
#include "testing/binary_list_writer.h"
#include "testing/property_list_writer.h"

namespace {

namespace fs = std::filesystem;
namespace platform = appwarden::platform;
using appwarden_test::BinaryListWriter;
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
    const auto list = platform::ReadPropertyList(
        dir / "Info.plist", {"s", "i", "r", "b", "d", "x", "absent"});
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
  BinaryListWriter writer;
  writer.Add(BinaryListWriter::Dictionary({1}, {2}));
  writer.Add(BinaryListWriter::Ascii("k"));
  for (unsigned level = 0; level < depth; ++level) {
    writer.Add(
        BinaryListWriter::Array(std::vector<std::uint32_t>(fan, level + 3)));
  }
  writer.Add("\x09");
  return writer.Finish();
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
      {"larger than 1 MiB",
       XmlDictionary("<string>" + std::string(1 << 20, 'a') + "</string>")},
  };
  for (const auto& entry : cases) {
    WriteFile(dir / "list", entry.bytes);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::ReadPropertyList(dir / "list", {"k"})) << entry.name;
    EXPECT_LT(SecondsSince(start), 10.0) << entry.name;
  }
  // Within the limits the same shapes are read.
  std::string nested;
  for (int i = 0; i < 400; ++i) nested += "<array>";
  for (int i = 0; i < 400; ++i) nested += "</array>";
  WriteFile(dir / "list", XmlDictionary(nested));
  EXPECT_TRUE(platform::ReadPropertyList(dir / "list", {"k"}));
  WriteFile(dir / "list", NestedBinaryList(400, 1));
  EXPECT_TRUE(platform::ReadPropertyList(dir / "list", {"k"}));
  WriteFile(dir / "list", NestedBinaryList(12, 2));
  EXPECT_TRUE(platform::ReadPropertyList(dir / "list", {"k"}));
}

TEST(PropertyListTest, OnlyRegularFilesAreRead) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_directory(dir / "folder");
  WritePropertyList(dir / "real", {{"a", std::string("b")}}, PlistFormat::kXml);
  fs::create_symlink(dir / "real", dir / "link");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::ReadPropertyList(dir / "fifo", {"a"}));
  EXPECT_LT(SecondsSince(start), 5.0);
  EXPECT_FALSE(platform::ReadPropertyList(dir / "folder", {"a"}));
  EXPECT_FALSE(platform::ReadPropertyList(dir / "missing", {"a"}));
  EXPECT_FALSE(platform::ReadPropertyList("/dev/zero", {"a"}));
  EXPECT_TRUE(platform::ReadPropertyList(dir / "link", {"a"}));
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
      const auto list = platform::ReadPropertyList(path, {"k"});
      ASSERT_TRUE(list) << entry.name;
      EXPECT_EQ(list->at("k"), platform::PropertyValue("old")) << entry.name;
    }
    entry.change(path, entry.to);
    const auto list = platform::ReadPropertyList(path, {"k"});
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
