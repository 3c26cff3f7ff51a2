// Property lists through the Linux platform layer, read afresh each time. What
// every layer must read or refuse is the table of tests/platform_probe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace platform = appwarden::platform;
using testing_support::TempDir;
using testing_support::WriteFile;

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
