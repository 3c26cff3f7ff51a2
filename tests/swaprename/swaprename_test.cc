// swaprename against real files and folders: every exit status, the name rule,
// both modes, and that an exchange is atomic for an observer that keeps
// looking.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "facility_skip.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProcess;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

// Every entry below `root` by relative path: a file's contents, or "<dir>".
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    entries[name] = entry.is_directory() ? "<dir>" : ReadFile(entry.path());
  }
  return entries;
}

// `name` as it is called once `first` and `second` traded names.
std::string Renamed(const std::string& name, const std::string& first,
                    const std::string& second) {
  for (auto [from, to] : {std::pair{first, second}, std::pair{second, first}}) {
    if (name == from || name.starts_with(from + "/"))
      return to + name.substr(from.size());
  }
  return name;
}

RunResult Swaprename(const TempDir& dir, std::vector<std::string> arguments,
                     RunOptions options = {}) {
  arguments.insert(arguments.begin(), SWAPRENAME_PATH);
  options.working_directory = dir.path();
  return RunProcess(arguments, options);
}

// Two files, a folder with contents, and a hidden file.
void MakeFixture(const TempDir& dir) {
  WriteFile(dir / "a", "contents of a");
  WriteFile(dir / "b", "contents of b");
  fs::create_directory(dir / "d");
  WriteFile(dir / "d" / "inside", "inside d");
  WriteFile(dir / ".hidden", "hidden");
}

TEST(SwaprenameTest, UsageErrorsExit2AndTouchNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"exchange"},
      {"exchange", "a"},
      {"exchange", "a", "b", "d"},
      {"exchange", "", "b"},
      {"exchange", "a", ""},
      {"exchange", ".", "b"},
      {"exchange", "a", "."},
      {"exchange", "..", "b"},
      {"exchange", "a", ".."},
      {"exchange", "d/inside", "b"},
      {"exclusive", "a", "d/new"},
      {"exchange", "a/", "b"},
      {"exchange", "a\\b", "b"},
      {"exclusive", "a", "new\\name"},
      {"Exchange", "a", "b"},
      {"EXCLUSIVE", "a", "new"},
      {"swap", "a", "b"},
      {"", "a", "b"},
      // A bad name and a bad mode together: still a usage error.
      {"swap", ".", "b"},
  };
  for (const auto& arguments : cases) {
    TempDir dir;
    MakeFixture(dir);
    const auto before = Snapshot(dir.path());
    const RunResult result = Swaprename(dir, arguments);
    std::string shown;
    for (const auto& argument : arguments) shown += "[" + argument + "] ";
    EXPECT_EQ(result.exit_status, 2) << shown;
    EXPECT_EQ(result.standard_output, "") << shown;
    EXPECT_EQ(result.standard_error, "") << shown;
    EXPECT_EQ(Snapshot(dir.path()), before) << shown;
  }
}

TEST(SwaprenameTest, ExchangeTradesNamesAndTwiceRestores) {
  struct Case {
    std::string first, second;
  };
  const std::vector<Case> cases = {
      {"a", "b"},        // two files
      {"d", "e"},        // two folders, each with its contents
      {"a", "d"},        // a file and a folder
      {".hidden", "a"},  // a hidden name is an ordinary name
  };
  for (const Case& c : cases) {
    TempDir dir;
    MakeFixture(dir);
    fs::create_directory(dir / "e");
    WriteFile(dir / "e" / "other", "inside e");
    const auto before = Snapshot(dir.path());

    ASSERT_EQ(Swaprename(dir, {"exchange", c.first, c.second}).exit_status, 0);
    std::map<std::string, std::string> expected;
    for (const auto& [name, contents] : before) {
      expected[Renamed(name, c.first, c.second)] = contents;
    }
    EXPECT_EQ(Snapshot(dir.path()), expected) << c.first << " <-> " << c.second;

    ASSERT_EQ(Swaprename(dir, {"exchange", c.first, c.second}).exit_status, 0);
    EXPECT_EQ(Snapshot(dir.path()), before) << c.first << " <-> " << c.second;
  }
}

TEST(SwaprenameTest, ExchangeWithItselfSucceedsAndChangesNothing) {
  TempDir dir;
  MakeFixture(dir);
  const auto before = Snapshot(dir.path());
  EXPECT_EQ(Swaprename(dir, {"exchange", "a", "a"}).exit_status, 0);
  EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST(SwaprenameTest, MissingOrExistingEntryExits4AndChangesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"exchange", "a", "missing"},
      {"exchange", "missing", "b"},
      {"exchange", "missing", "also-missing"},
      {"exclusive", "a", "b"},          // the target name is taken
      {"exclusive", "a", "d"},          // ... by a folder
      {"exclusive", "missing", "new"},  // nothing to rename
  };
  for (const auto& arguments : cases) {
    TempDir dir;
    MakeFixture(dir);
    const auto before = Snapshot(dir.path());
    EXPECT_EQ(Swaprename(dir, arguments).exit_status, 4)
        << arguments[1] << " " << arguments[2];
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

TEST(SwaprenameTest, ExclusiveTakesAFreeName) {
  for (const std::string target :
       {"new", ".new", "..new", "...", "name with spaces"}) {
    TempDir dir;
    MakeFixture(dir);
    auto expected = Snapshot(dir.path());
    expected[target] = expected["a"];
    expected.erase("a");
    EXPECT_EQ(Swaprename(dir, {"exclusive", "a", target}).exit_status, 0)
        << target;
    EXPECT_EQ(Snapshot(dir.path()), expected) << target;
  }
}

TEST(SwaprenameTest, OtherRefusalsExit3) {
  TempDir dir;
  MakeFixture(dir);
  const auto before = Snapshot(dir.path());
  const std::string too_long(300, 'x');
  EXPECT_EQ(Swaprename(dir, {"exclusive", "a", too_long}).exit_status, 3);
  EXPECT_EQ(Swaprename(dir, {"exchange", too_long, "a"}).exit_status, 3);
  EXPECT_EQ(Snapshot(dir.path()), before);
}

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

// While the program exchanges two entries over and over, an observer stats both
// names without pause: neither name may ever be missing or refer to anything
// but the two original entries, and the two names never refer to the same
// entry.
TEST(SwaprenameTest, ExchangeIsAtomicForAnObserver) {
#if defined(__SANITIZE_ADDRESS__)
  // A sanitized program takes tens of milliseconds to start; the release run
  // does the full count.
  constexpr int kExchanges = 200;
#else
  constexpr int kExchanges = 10000;
#endif
  TempDir dir;
  WriteFile(dir / "a", "first");
  WriteFile(dir / "b", "second");
  struct stat a_stat {};
  struct stat b_stat {};
  ASSERT_EQ(stat((dir / "a").c_str(), &a_stat), 0);
  ASSERT_EQ(stat((dir / "b").c_str(), &b_stat), 0);
  const ino_t first = a_stat.st_ino, second = b_stat.st_ino;

  std::atomic<bool> done{false};
  std::atomic<long> observations{0}, faults{0}, swapped_views{0};
  const std::string a_path = dir / "a", b_path = dir / "b";
  std::thread observer([&] {
    while (!done.load()) {
      struct stat a {};
      struct stat b {};
      const bool a_ok = stat(a_path.c_str(), &a) == 0;
      const bool b_ok = stat(b_path.c_str(), &b) == 0;
      ++observations;
      if (!a_ok || !b_ok || (a.st_ino != first && a.st_ino != second) ||
          (b.st_ino != first && b.st_ino != second)) {
        ++faults;
      }
      if (a_ok && a.st_ino == second) ++swapped_views;
    }
  });
  int failed_runs = 0;
  // The leak check at exit of a sanitized program costs more than the whole run
  // and finds nothing in a program that allocates nothing.
  RunOptions options;
  options.environment_overrides = {"ASAN_OPTIONS=detect_leaks=0"};
  for (int i = 0; i < kExchanges; ++i) {
    if (Swaprename(dir, {"exchange", "a", "b"}, options).exit_status != 0)
      ++failed_runs;
  }
  done = true;
  observer.join();

  EXPECT_EQ(failed_runs, 0);
  EXPECT_EQ(faults.load(), 0)
      << "of " << observations.load() << " observations";
  EXPECT_GT(swapped_views.load(), 0) << "the observer never saw an exchange";
  EXPECT_LT(swapped_views.load(), observations.load())
      << "nor the original state";
  // An even number of exchanges leaves the original state.
  EXPECT_EQ(ReadFile(dir / "a"), "first");
  EXPECT_EQ(ReadFile(dir / "b"), "second");
}

}  // namespace
