// The Linux platform layer's plain file operations with real files: canonical
// paths, existence and attributes, and SHA-256.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/platform.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace platform = appwarden::platform;
using testing_support::TempDir;
using testing_support::WriteFile;

// Builds small trees of files, folders and links and checks what the platform functions answer
// against values worked out by hand or read back with stat. Each file system test works in a
// TempDir of its own, while the digest test needs no files. Expected paths are put together from
// the temporary folder's path, so they hold only while that path itself contains no links. The
// first test also moves the process-wide working directory and has to put it back.
TEST(CanonicalPathTest, LexicalThenLinksOnTheLongestExistingPrefix) {
  TempDir dir;
  const std::string root = dir.path().string();
  fs::create_directories(dir / "real" / "inner");
  fs::create_directory_symlink(dir / "real", dir / "link");
  const struct {
    std::string path;
    std::string canonical;
  } cases[] = {
      {root + "/real/inner", root + "/real/inner"},
      {root + "/real/inner/", root + "/real/inner"},
      {root + "//real/./inner/.", root + "/real/inner"},
      {root + "/real/inner/../inner", root + "/real/inner"},
      {root + "/link/inner", root + "/real/inner"},
      {root + "/link/missing/more/", root + "/real/missing/more"},
      // ".." is applied to the text before links are looked at.
      {root + "/link/../real", root + "/real"},
      {"/", "/"},
      {"/..", "/"},
      {"/nonexistent-hostutils/a/../b", "/nonexistent-hostutils/b"},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(platform::CanonicalPath(entry.path), entry.canonical)
        << entry.path;
  }
  // Relative paths depend on the working directory, so the test enters the folder and afterwards
  // returns to the saved one. "link/inner/../x" becomes "link/x" as text, then the link turns it
  // into "real/x", although x does not exist.
  const std::string working_directory = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_EQ(platform::CanonicalPath("link/inner/../x"), root + "/real/x");
  EXPECT_EQ(platform::CanonicalPath("."), root);
  fs::current_path(working_directory);
}

TEST(FileAttributesTest, ExistenceFollowsLinksAttributesDoNot) {
  TempDir dir;
  WriteFile(dir / "file", "12345");
  fs::create_symlink(dir / "file", dir / "link");
  fs::create_symlink(dir / "none", dir / "dangling");
  // UTIME_OMIT leaves the access time alone. The modification time is 1700000000 s plus 250000000
  // ns, which gives the 1700000000.25 expected below.
  timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "file").c_str(), times, 0), 0);

  EXPECT_TRUE(platform::FileExists(dir / "file"));
  EXPECT_TRUE(platform::FileExists(dir / "link"));
  EXPECT_FALSE(platform::FileExists(dir / "dangling"));
  EXPECT_FALSE(platform::FileExists(dir / "none"));

  const auto file = platform::AttributesOfItem(dir / "file");
  ASSERT_TRUE(file);
  struct stat status;
  ASSERT_EQ(stat((dir / "file").c_str(), &status), 0);
  EXPECT_EQ(file->file_system_number, status.st_dev);
  EXPECT_EQ(file->file_number, status.st_ino);
  EXPECT_EQ(file->size, 5u);
  EXPECT_DOUBLE_EQ(file->modification_time, 1700000000.25);
  const auto link = platform::AttributesOfItem(dir / "link");
  ASSERT_TRUE(link);
  EXPECT_NE(link->file_number, file->file_number);  // the link itself
  EXPECT_TRUE(platform::AttributesOfItem(dir / "dangling"));
  EXPECT_FALSE(platform::AttributesOfItem(dir / "none"));
}

TEST(Sha256Test, KnownDigest) {
  const platform::Sha256Digest digest = platform::Sha256("abc");
  std::string hex;
  for (const std::uint8_t byte : digest) {
    // Two hex digits and the closing NUL that snprintf writes.
    char pair[3];
    snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  EXPECT_EQ(hex,
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
