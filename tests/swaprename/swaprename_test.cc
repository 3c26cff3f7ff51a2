// swaprename against real files and folders, on Linux and on macOS: every
// exit status, the name rule, both modes, and that an exchange is atomic for
// an observer that keeps looking.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "swaprename_fixture.h"

namespace swaprename_test {
namespace {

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
}  // namespace swaprename_test
