// swaprename where only Linux can make the case: a file system that refuses the
// rename, set up in a private mount namespace of the child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "facility_skip.h"
#include "swaprename_fixture.h"

namespace swaprename_test {
namespace {

// Root is not stopped by permissions, so the folder is made read-only by a bind
// mount that only the child's private mount namespace sees.
TEST(SwaprenameTest, ReadOnlyFileSystemExits3) {
  TempDir dir;
  MakeFixture(dir);
  const auto before = Snapshot(dir.path());
  const std::string folder = dir.path().string();
  RunOptions options;
  options.before_exec = [&folder]() {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) ==
               0 &&
           mount(nullptr, folder.c_str(), nullptr,
                 MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  };
  const RunResult result = Swaprename(dir, {"exchange", "a", "b"}, options);
  if (result.exit_status == 126)
    SKIP_WITHOUT_FACILITY("a private mount namespace");
  EXPECT_EQ(result.exit_status, 3);
  const RunResult exclusive =
      Swaprename(dir, {"exclusive", "a", "new"}, options);
  EXPECT_EQ(exclusive.exit_status, 3);
  EXPECT_EQ(Snapshot(dir.path()), before);
}

// A file system that cannot rename at all (POSIX message queues) refuses for a
// reason other than an existing or missing entry. The child mounts it privately
// over the folder and makes the two entries there.
TEST(SwaprenameTest, FileSystemWithoutRenameExits3) {
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string a = folder + "/a", b = folder + "/b";
  RunOptions options;
  options.before_exec = [&]() {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", folder.c_str(), "mqueue", 0, nullptr) != 0) {
      return false;
    }
    const int a_fd = open(a.c_str(), O_CREAT | O_WRONLY, 0600);
    const int b_fd = open(b.c_str(), O_CREAT | O_WRONLY, 0600);
    return a_fd >= 0 && b_fd >= 0 && close(a_fd) == 0 && close(b_fd) == 0;
  };
  const RunResult exchange = Swaprename(dir, {"exchange", "a", "b"}, options);
  if (exchange.exit_status == 126) {
    SKIP_WITHOUT_FACILITY("a mount of an mqueue file system");
  }
  EXPECT_EQ(exchange.exit_status, 3);
  EXPECT_EQ(Swaprename(dir, {"exclusive", "a", "c"}, options).exit_status, 3);
}

}  // namespace
}  // namespace swaprename_test
