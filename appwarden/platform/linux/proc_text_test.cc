// The /proc, exe-link and password-file readers against literal text.
#include "proc_text.h"

#include <gtest/gtest.h>

namespace appwarden::platform::linux_layer {
namespace {

// A real /proc/PID/stat line with the flags (field 9) set to 4194560 and the
// start time (field 22) to 4242.
std::string StatLine(std::string_view command, char state) {
  // The state right after the closing parenthesis is field 3, so the flags, field 9, are the
  // seventh word from there. 4194560 is 0x400100, which leaves the kProcessExiting bit clear.
  return "1234 (" + std::string(command) + ") " + state +
         " 1 1234 1234 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 4242 1000 200 "
         "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 1 0 0 0 0 0\n";
}

TEST(ProcTextTest, ProcessStatCountsFieldsAfterTheLastParenthesis) {
  // Cut at its first ")", the name "x) S 9 9 (y" would still yield a believable state S, but
  // shifted fields after it. That is why the flags and start time are checked as well as the
  // state.
  for (std::string_view command : {"sleep", "a b", "x) S 9 9 (y", "((", ")"}) {
    const auto stat = ParseProcessStat(StatLine(command, 'S'));
    ASSERT_TRUE(stat) << command;
    EXPECT_EQ(stat->state, 'S');
    EXPECT_EQ(stat->flags, 4194560u) << command;
    EXPECT_EQ(stat->start_ticks, 4242u) << command;
  }
  EXPECT_EQ(ParseProcessStat(StatLine("z", 'Z'))->state, 'Z');
  // In turn: no text, no closing parenthesis, a line that ends before the flags, and one whose
  // field 22 is "x" instead of a number.
  for (std::string_view malformed :
       {"", "1234 (sleep S 1", "1234 (sleep) S 1 2 3",
        "1234 (x) S 1 1 1 0 -1 1 1 1 1 1 1 1 1 1 "
        "1 1 1 1 x 1"}) {
    EXPECT_FALSE(ParseProcessStat(malformed)) << malformed;
  }
}

TEST(ProcTextTest, BootTimeAndThreadGroupComeFromTheStartOfTheirLine) {
  EXPECT_EQ(ParseBootTime(
                "cpu  1 2 3\nintr 5 btime 7\nbtime 1700000000\nprocesses 9\n"),
            1700000000);
  EXPECT_EQ(ParseBootTime("btime 42"), 42);
  EXPECT_FALSE(ParseBootTime("cpu 1\nxbtime 5\n"));
  EXPECT_FALSE(ParseBootTime("btime soon\n"));
  EXPECT_EQ(ParseThreadGroupId(
                "Name:\tx\nUmask:\t0022\nState:\tS\nTgid:\t77\nNgid:\t0\n"),
            77);
  // A program can choose its own name, so "Tgid:" inside the Name line must not pass for the
  // field.
  EXPECT_FALSE(ParseThreadGroupId("Name:\tTgid:\t5\n"));
}

TEST(ProcTextTest, DeletedSuffixIsTakenOffOnce) {
  EXPECT_EQ(ExecutablePathFromLink("/a/b"), "/a/b");
  EXPECT_EQ(ExecutablePathFromLink("/a/b (deleted)"), "/a/b");
  // A file may itself be named "b (deleted)"; taking off more than one suffix would name another
  // file.
  EXPECT_EQ(ExecutablePathFromLink("/a/b (deleted) (deleted)"),
            "/a/b (deleted)");
}

TEST(ProcTextTest, BundleOfExecutable) {
  // An inner bundle wins over the one around it, and ".app" alone counts as a bundle name. A
  // relative path or an empty executable name gives nothing.
  const struct {
    std::string_view executable;
    std::optional<std::string_view> bundle;
  } cases[] = {
      {"/Applications/Codex.app/Contents/MacOS/Codex",
       "/Applications/Codex.app"},
      {"/t/X.APP/Contents/MacOS/x", "/t/X.APP"},
      {"/t/Outer.app/Contents/Resources/Inner.app/Contents/MacOS/i",
       "/t/Outer.app/Contents/Resources/Inner.app"},
      {"/.app/Contents/MacOS/x", "/.app"},
      {"/t/X.app/Contents/MacOS/sub/x", std::nullopt},
      {"/t/X.app/Contents/Resources/x", std::nullopt},
      {"/t/X.app/MacOS/x", std::nullopt},
      {"/t/X.app.zip/Contents/MacOS/x", std::nullopt},
      {"/t/Xapp/Contents/MacOS/x", std::nullopt},
      {"/usr/bin/sleep", std::nullopt},
      {"X.app/Contents/MacOS/x", std::nullopt},
      {"/t/X.app/Contents/MacOS/", std::nullopt},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(BundleOfExecutable(entry.executable), entry.bundle)
        << entry.executable;
  }
}

TEST(ProcTextTest, StartMillisecondsIsExactIntegerArithmetic) {
  EXPECT_EQ(StartMillisecondsSince1970(1700000000, 0, 100), 1700000000000);
  // 12345 ticks at 100 a second are 123.45 seconds, so dividing down to whole seconds first would
  // lose 450 ms. Below, a third of a second is cut to 333 ms.
  EXPECT_EQ(StartMillisecondsSince1970(1700000000, 12345, 100), 1700000123450);
  EXPECT_EQ(StartMillisecondsSince1970(1700000000, 1, 3), 1700000000333);
}

TEST(ProcTextTest, HomeOfUser) {
  // The broken line must not end the search, and the last entry must be found without a newline
  // after it.
  const std::string passwd =
      "root:x:0:0:root:/root:/bin/bash\n"
      "broken line\n"
      "alice:x:1000:1000:Alice,,,:/home/alice:/bin/bash\n"
      "nohome:x:1001:1001::::/bin/sh\n"
      "bob:x:1002:1002::/home/bob:/bin/sh";
  EXPECT_EQ(HomeOfUser(passwd, 0), "/root");
  EXPECT_EQ(HomeOfUser(passwd, 1000), "/home/alice");
  EXPECT_EQ(HomeOfUser(passwd, 1002), "/home/bob");
  // The entry exists, but its home field is empty, which counts as no home.
  EXPECT_FALSE(HomeOfUser(passwd, 1001));
  EXPECT_FALSE(HomeOfUser(passwd, 4242));
}

}  // namespace
}  // namespace appwarden::platform::linux_layer
