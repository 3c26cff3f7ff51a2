// ptyhost end to end: the built binary with real shells on real
// pseudo-terminals, on Linux and on macOS. Each session's child is checked to
// leave no process of its terminal session behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ptyhost_driver.h"
#include "temp_dir.h"

namespace ptyhost_test {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Echo is off; each line typed is answered with "got:LINE".
const std::string kLineEcho =
    "stty -echo; echo ready; while read line; do echo \"got:$line\"; done";

TEST(PtyhostCommandLine, RefusedWithoutStartingAChild) {
  TempDir dir;
  std::filesystem::create_directory(dir / "relative");
  const std::string script =
      "#!/bin/sh\ntouch \"" + (dir / "ran").string() + "\"\n";
  WriteFile(dir / "relative" / "run", script);
  std::filesystem::permissions(dir / "relative" / "run",
                               std::filesystem::perms::owner_all);
  const std::vector<std::vector<std::string>> cases = {
      {}, {""}, {"relative/run"}, {"./relative/run"}, {"sh", "-c", "touch ran"},
  };
  testing_support::RunOptions options;
  options.working_directory = dir.path();
  options.time_limit = 10s;
  for (const auto& argv : cases) {
    const auto result = RunProcess(WithPtyhost(argv), options);
    EXPECT_EQ(result.exit_status, 64) << argv.size();
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(result.standard_output, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

TEST(Ptyhost, NothingExecutableGives127) {
  TempDir dir;
  WriteFile(dir / "plain", "#!/bin/sh\necho hi\n");
  for (const std::string& path :
       {std::string("/nonexistent/program"), (dir / "plain").string(),
        dir.path().string()}) {
    Session session({path});
    EXPECT_EQ(session.Finish(), 127) << path;
  }
}

TEST(Ptyhost, PassesTheChildsStatusThrough) {
  const struct {
    const char* script;
    int status;
  } cases[] = {
      {"echo out; exit 0", 0},
      {"echo out; exit 3", 3},
      {"echo out; exit 255", 255},
      {"echo out; kill -KILL $$", 128 + SIGKILL},
      // Signal numbers differ between systems: SIGUSR1 is 10 on Linux, 30 on
      // macOS.
      {"echo out; kill -USR1 $$", 128 + SIGUSR1},
  };
  for (const auto& c : cases) {
    Session session(Sh(c.script));
    EXPECT_EQ(session.Finish(), c.status) << c.script;
    EXPECT_EQ(session.output(), "out\r\n") << c.script;
  }
}

TEST(Ptyhost, StartsAt28RowsBy100Columns) {
  Session session(Sh("stty size"));
  EXPECT_EQ(session.Finish(), 0);
  EXPECT_EQ(session.output(), "28 100\r\n");
}

// A control line `depth` levels deep, the message object counted as the first:
// an object whose member "x", which no message uses, holds nested arrays.
std::string NestedLine(int depth) {
  return R"({"type":"noop","x":)" + std::string(depth - 1, '[') +
         std::string(depth - 1, ']') + "}";
}

std::string WithoutBlanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

// Lines the child has written that start with `prefix`.
size_t CountOf(const std::string& output, std::string_view prefix) {
  size_t count = 0;
  for (size_t at = 0; (at = output.find(prefix, at)) != std::string::npos;
       ++at) {
    ++count;
  }
  return count;
}

// The child has answered `count` times ("size ROWS COLUMNS"), the last
// answer's line whole: the terminal turns its line feed into "\r\n" in a step
// of its own, so a read may end just before it.
bool HasWholeAnswers(const std::string& output, size_t count) {
  return CountOf(output, "size ") == count &&
         output.find("\r\n", output.rfind("size ")) != std::string::npos;
}

TEST(PtyhostResize, AppliesOnlySizesWithinBounds) {
  // Each case is followed by a typed line, which the child answers with the
  // size it sees. A trap reports SIGWINCH before that answer. The kernel
  // signals a change of size too, so the first case keeps the size: only
  // ptyhost's own signal comes.
  Session session(
      Sh("trap 'echo winch' WINCH; stty -echo; echo ready;"
         // A trapped signal makes "read" fail, so the loop goes on regardless.
         " while :; do read line && echo \"size $(stty size)\"; done"));
  ASSERT_TRUE(session.Shows("ready"));
  const struct {
    const char* cols;
    const char* rows;
    bool applied;
    const char* size_after;
  } cases[] = {
      {"100", "28", true, "28 100"},         {"20", "4", true, "4 20"},
      {"500", "200", true, "200 500"},       {"19", "24", false, "200 500"},
      {"501", "24", false, "200 500"},       {"80", "3", false, "200 500"},
      {"80", "201", false, "200 500"},       {"-80", "24", false, "200 500"},
      {"\"120\"", "\"40\"", true, "40 120"}, {"81.9", "25.5", true, "25 81"},
      {"\"x80\"", "24", false, "25 81"},     {"65616", "24", false, "25 81"},
      {"null", "24", false, "25 81"},        {"[80]", "24", false, "25 81"},
  };
  size_t answers = 0;
  for (const auto& c : cases) {
    const size_t seen = session.output().size();
    session.Send(ResizeLine(c.cols, c.rows) + DataLine("\n"));
    ++answers;
    ASSERT_TRUE(session.process().CollectUntil([&] {
      return HasWholeAnswers(session.output(), answers);
    })) << c.cols
        << "x" << c.rows;
    const std::string answer = session.output().substr(seen);
    EXPECT_NE(answer.find(std::string("size ") + c.size_after + "\r\n"),
              std::string::npos)
        << c.cols << "x" << c.rows << ": " << answer;
    EXPECT_EQ(answer.find("winch") != std::string::npos, c.applied)
        << c.cols << "x" << c.rows << ": " << answer;
  }
  // Missing members: the whole message is ignored.
  const size_t seen = session.output().size();
  session.Send(
      "{\"type\":\"resize\",\"cols\":90}\n{\"type\":\"resize\",\"rows\":30}\n" +
      DataLine("\n"));
  ASSERT_TRUE(session.process().CollectUntil(
      [&] { return HasWholeAnswers(session.output(), answers + 1); }));
  EXPECT_EQ(session.output().substr(seen), "size 25 81\r\n");
  session.Send(kStopLine);
  EXPECT_EQ(session.Finish(), 143);
}

TEST(PtyhostData, TypedBytesArriveAndAnEmptyMessageWritesNothing) {
  Session session(Sh(kLineEcho));
  ASSERT_TRUE(session.Shows("ready"));
  session.Send(DataLine("") + DataLine("one\n"));
  ASSERT_TRUE(session.Shows("got:one"));
  // A line that arrives in pieces, and one that ends in "\r\n".
  const std::string line = DataLine("two\n");
  session.Send(line.substr(0, 10));
  std::this_thread::sleep_for(100ms);
  session.Send(line.substr(10, 10));
  std::this_thread::sleep_for(100ms);
  session.Send(line.substr(20));
  ASSERT_TRUE(session.Shows("got:two"));
  std::string ending_in_crlf = DataLine("three\n");
  ending_in_crlf.replace(ending_in_crlf.size() - 1, 1, "\r\n");
  session.Send(ending_in_crlf);
  ASSERT_TRUE(session.Shows("got:three"));
  session.Send(kStopLine);
  EXPECT_EQ(session.Finish(), 143);
  EXPECT_EQ(session.output(), "ready\r\ngot:one\r\ngot:two\r\ngot:three\r\n");
}

TEST(PtyhostData, InvalidBase64EndsTheSessionUnwritten) {
  // Each would decode to "hi\n" if white space or missing padding were
  // forgiven.
  const char* cases[] = {"aGkK ", "aGk K",      "aGkK\\n", "aGkK\\r\\n",
                         "aGkK*", "aGkK====",   "aGk",     "aG=K",
                         "aGkK=", "YWJ=\\u00e9"};
  for (const char* data : cases) {
    Session session(Sh(kLineEcho));
    ASSERT_TRUE(session.Shows("ready"));
    session.Send(std::string(R"({"type":"data","data":")") + data + "\"}\n" +
                 DataLine("more\n"));
    EXPECT_EQ(session.Finish(), 143) << data;
    EXPECT_EQ(session.output(), "ready\r\n") << data;
  }
}

TEST(PtyhostData, SizeLimit) {
  // The child counts what it reads until the limit's worth has come.
  const std::string counter =
      "stty raw -echo; echo ready; head -c 1048576 | wc -c";
  {
    Session session(Sh(counter));
    ASSERT_TRUE(session.Shows("ready"));
    session.Send(DataLine(RandomBytes(1048576)));
    EXPECT_TRUE(session.Shows("1048576"));
    EXPECT_EQ(session.Finish(), 0);
  }
  {
    Session session(Sh(counter));
    ASSERT_TRUE(session.Shows("ready"));
    session.Send(DataLine(RandomBytes(1048577)));
    EXPECT_EQ(session.Finish(), 143);
    EXPECT_EQ(session.output(), "ready\n");
  }
}

TEST(PtyhostControl, LinesThatEndTheSession) {
  // What follows in the same read is never handled.
  using namespace std::string_literals;
  const std::string cases[] = {
      "",
      "[]",
      "[{\"type\":\"stop\"}]",
      "42",
      "{\"type\":\"stop\"",
      "{\"type\":\"stop\"}",
      "{\"type\":\"stop\"}\r",
      // Read whole, not up to a NUL byte.
      "{\"type\":\"data\",\"data\":\"aGkK\"}\0garbage"s,
      // Nested deeper than the platform's own JSON reader accepts, and a
      // 2 MB line of nested arrays, refused while it is parsed, without
      // building the whole document.
      NestedLine(513),
      std::string(1000000, '[') + std::string(1000000, ']'),
  };
  for (const std::string& line : cases) {
    const std::string shown = line.substr(0, 40);
    Session session(Sh(kLineEcho));
    ASSERT_TRUE(session.Shows("ready"));
    session.Send(line + "\n" + DataLine("after\n"));
    EXPECT_EQ(session.Finish(), 143) << shown;
    EXPECT_EQ(session.output(), "ready\r\n") << shown;
  }
}

TEST(PtyhostControl, IgnoredLines) {
  Session session(Sh(kLineEcho));
  ASSERT_TRUE(session.Shows("ready"));
  const std::string cases[] = {
      "{\"type\":\"Stop\"}", "{\"type\":\"STOP\"}", "{}", "{\"type\":1}",
      "{\"type\":\"data\",\"data\":5}", "{\"type\":\"data\"}",
      "{\"kind\":\"stop\"}",
      // A member that no message uses, nested down
      // to the deepest level allowed.
      NestedLine(17), NestedLine(100), NestedLine(512)};
  std::string expected = "ready\r\n";
  for (const std::string& line : cases) {
    // The child echoes what it reads; a long line is answered in short.
    const std::string shown = line.substr(0, 40);
    session.Send(line + "\n" + DataLine(shown + "\n"));
    expected += "got:" + shown + "\r\n";
    ASSERT_TRUE(session.Shows(expected)) << shown;
  }
  session.Send(kStopLine);
  EXPECT_EQ(session.Finish(), 143);
}

// A child that records the window size it sees when SIGTERM arrives in `file`,
// then exits with 0.
std::vector<std::string> SizeOnTerm(const std::filesystem::path& file) {
  return Sh("trap 'stty size > \"" + file.string() +
            "\"; exit 0' TERM; echo ready; while :; do sleep 0.05; done");
}

TEST(PtyhostControl, StopBeforeResizeInOneRead) {
  for (bool stop_first : {true, false}) {
    TempDir dir;
    Session session(SizeOnTerm(dir / "size"));
    ASSERT_TRUE(session.Shows("ready"));
    const std::string resize = ResizeLine("80", "24");
    session.Send(stop_first ? kStopLine + resize : resize + kStopLine);
    EXPECT_EQ(session.Finish(), 0);
    EXPECT_EQ(testing_support::ReadFile(dir / "size"),
              stop_first ? "28 100\n" : "24 80\n");
  }
}

TEST(PtyhostControl, PendingLimit) {
  // A line of exactly the limit, line feed included, is handled; one byte more
  // ends the session before any line is handled.
  const size_t kLimit = 2097152;
  for (size_t line_size : {kLimit, kLimit + 1}) {
    Session session(Sh(kLineEcho));
    ASSERT_TRUE(session.Shows("ready"));
    std::string line = DataLine("x\n");
    line.insert(line.size() - 1, line_size - line.size(), ' ');
    session.Send(line);
    if (line_size == kLimit) {
      EXPECT_TRUE(session.Shows("got:x"));
      session.Send(kStopLine);
    }
    EXPECT_EQ(session.Finish(), 143);
    EXPECT_EQ(session.output(),
              line_size == kLimit ? "ready\r\ngot:x\r\n" : "ready\r\n");
  }
}

TEST(PtyhostEnd, EveryLineBeforeTheEndOfInputIsHandled) {
  // 100 lines of 2,000 typed bytes, then the end of input at once. The child
  // ignores the teardown's signals until it has read them all, then reports
  // the count.
  Session session(
      Sh("stty raw -echo; trap '' TERM HUP; echo ready;"
         " head -c 200000 | wc -c"));
  ASSERT_TRUE(session.Shows("ready"));
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += DataLine(std::string(2000, 'a'));
  session.Send(lines);
  session.process().CloseInput();
  EXPECT_EQ(session.Finish(), 0);
  // wc pads its count on some systems.
  EXPECT_EQ(WithoutBlanks(session.output()), "ready\n200000\n");
}

// Whether `pid`, a child of this process, has exited; it stays unreaped.
bool HasExited(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info,
                WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

TEST(PtyhostEnd, EndOfInputWhileStuck) {
  // A paste into a child that never reads, and output that nobody reads
  // (standard output is left alone here, so the pipe fills up): closing
  // standard input ends the session all the same.
  const struct {
    const char* name;
    const char* script;
    std::string input;
  } cases[] = {
      {"paste", "stty raw -echo; echo ready; exec sleep 1000",
       DataLine(RandomBytes(1048576))},
      {"output", "echo ready; while :; do echo y; done", ""},
  };
  for (const auto& c : cases) {
    Session session(Sh(c.script));
    ASSERT_TRUE(session.Shows("ready")) << c.name;
    if (!c.input.empty()) session.Send(c.input);
    std::this_thread::sleep_for(500ms);
    session.process().CloseInput();
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!HasExited(session.process().pid()) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(HasExited(session.process().pid())) << c.name;
    EXPECT_EQ(session.Finish(), 143) << c.name;
  }
}

TEST(PtyhostEnd, Endings) {
  // Each ending of the host's while the child runs, keyed as in the soak test:
  // the child's group gets SIGTERM, and a child that catches it exits with
  // its own status.
  const std::string sleeper = "echo ready; exec sleep 100";
  const struct {
    Ending ending;
    std::string script;
    int status;
  } cases[] = {
      {Ending::kStopLine, sleeper, 143},
      {Ending::kEndOfInput, "echo ready; sleep 100 & exec sleep 100", 143},
      {Ending::kSigterm, sleeper, 143},
      {Ending::kSigint, sleeper, 143},
      {Ending::kSighup, sleeper, 143},
      {Ending::kSigterm,
       "trap 'exit 0' TERM; echo ready; while :; do sleep 0.05; done", 0},
      // The next relay write fails with EPIPE; SIGPIPE does not end ptyhost.
      {Ending::kOutputClosed, "echo ready; while :; do echo y; done", 143},
  };
  for (const auto& c : cases) {
    Session session(Sh(c.script));
    ASSERT_TRUE(session.Shows("ready"));
    EndSession(session.process(), c.ending);
    EXPECT_EQ(session.Finish(), c.status)
        << static_cast<int>(c.ending) << " " << c.script;
  }
}

TEST(PtyhostEnd, ChildThatDoesNotActOnSigterm) {
  // A child that ignores SIGTERM gets SIGHUP as well, as from a closing
  // terminal; one that ignores both is killed at the end of the grace period;
  // a stopped one is continued and acts on SIGTERM.
  const char kIgnoresBoth[] =
      "trap '' TERM HUP; echo ready; while :; do sleep 0.05; done";
  const struct {
    const char* script;
    int status;
    bool takes_the_grace_period;
  } cases[] = {
      {kIgnoresBoth, 137, true},
      {"trap '' TERM; echo ready; while :; do sleep 0.05; done", 129, false},
      {"echo ready; kill -STOP $$; echo continued", 143, false},
  };
  for (const auto& c : cases) {
    Session session(Sh(c.script));
    ASSERT_TRUE(session.Shows("ready")) << c.script;
    // A session that takes the grace period, stopped a second earlier: one
    // that does not take it ends within what is left of that grace period,
    // however busy the machine is, and one that waited for its own would end
    // after it.
    std::unique_ptr<Session> reference;
    if (!c.takes_the_grace_period) {
      reference = std::make_unique<Session>(Sh(kIgnoresBoth));
      ASSERT_TRUE(reference->Shows("ready"));
    }
    // Not before the child has stopped itself.
    std::this_thread::sleep_for(200ms);
    if (reference) {
      reference->Send(kStopLine);
      std::this_thread::sleep_for(1s);
    }
    const auto start = std::chrono::steady_clock::now();
    session.Send(kStopLine);
    ASSERT_TRUE(session.process().Wait(20s)) << c.script;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (reference) {
      EXPECT_FALSE(reference->process().Wait(0ms))
          << c.script << ": ended after a session that takes the grace period";
      EXPECT_EQ(reference->Finish(), 137);
    }
    EXPECT_EQ(session.Finish(), c.status) << c.script;
    if (c.takes_the_grace_period) {
      EXPECT_GE(elapsed, 2500ms) << c.script;
    }
    EXPECT_EQ(session.output().find("continued"), std::string::npos);
  }
}

TEST(PtyhostEnd, OutputDuringTheTeardownIsRelayed) {
  // The child's last words outgrow the terminal's buffer: they reach standard
  // output only if the teardown keeps relaying, and the child exits with its
  // own status only if it is not blocked meanwhile.
  Session session(
      Sh("trap 'head -c 16384 /dev/zero | tr \"\\0\" x; exit 0' TERM;"
         " echo ready; while :; do sleep 0.05; done"));
  ASSERT_TRUE(session.Shows("ready"));
  session.Send(kStopLine);
  EXPECT_EQ(session.Finish(), 0);
  // The shell may report the end of its "sleep" first.
  const std::string& output = session.output();
  EXPECT_EQ(std::count(output.begin(), output.end(), 'x'), 16384);
  EXPECT_TRUE(output.ends_with(std::string(16384, 'x')));
}

TEST(PtyhostEnd, NoProcessOfTheSessionOutlivesIt) {
  // An interactive shell ignores SIGTERM and runs each job in a process group
  // of its own: here one in the background and one stopped. Without ENV it
  // reads no start-up file.
  Session session(Sh("unset ENV; exec /bin/sh -i"));
  session.Send(DataLine("sleep 1000 &\n"));
  session.Send(DataLine("sleep 2000\n"));
  std::this_thread::sleep_for(300ms);
  session.Send(DataLine("\x1a"));  // Ctrl-Z
  session.Send(DataLine("echo st''arted\n"));
  ASSERT_TRUE(session.Shows("started\r\n"));
  EXPECT_GE(testing_support::LiveProcessesOfSession(session.child_pid()).size(),
            3u);
  const auto start = std::chrono::steady_clock::now();
  session.Send(kStopLine);
  const std::optional<int> status = session.process().Wait(20s);
  ASSERT_TRUE(status);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // At once, without any time for stragglers.
  EXPECT_EQ(testing_support::LiveProcessesOfSession(session.child_pid()),
            std::vector<pid_t>{});
  // The SIGHUP ended the shell.
  EXPECT_EQ(ExitCode(*status), 129);
}

TEST(PtyhostEnd, ADaemonThatLeftTheSessionIsNotEnded) {
  TempDir dir;
  const std::string pid_file = (dir / "daemon").string();
  Session session(Sh(std::string(NEW_SESSION_PATH) + " sh -c 'echo $$ > " +
                     pid_file + "; exec sleep 1000' & while [ ! -s " +
                     pid_file +
                     " ]; do sleep 0.01; done; echo ready; exec sleep 1000"));
  ASSERT_TRUE(session.Shows("ready"));
  const pid_t daemon = atoi(testing_support::ReadFile(pid_file).c_str());
  ASSERT_GT(daemon, 0);
  session.Send(kStopLine);
  EXPECT_EQ(session.Finish(), 143);
  EXPECT_EQ(kill(daemon, 0), 0) << "the daemon was ended";
  kill(daemon, SIGKILL);
}

TEST(PtyhostPaste, LargeMessageIntoAnEchoingChild) {
  // Without relaying while the write waits, the child blocks on its output and
  // stops reading, and the session never gets through the message.
  Session session(Sh("stty raw -echo; echo ready; exec cat"));
  ASSERT_TRUE(session.Shows("ready\n"));
  const std::string bytes = RandomBytes(1048576);
  session.Send(DataLine(bytes) + DataLine("end"));
  const std::string expected = "ready\n" + bytes + "end";
  ASSERT_TRUE(session.process().CollectUntil(
      [&] { return session.output().size() >= expected.size(); }, 60s));
  EXPECT_TRUE(session.output() == expected) << "the echo differs";
  session.Send(kStopLine);
  EXPECT_EQ(session.Finish(), 143);
}

}  // namespace
}  // namespace ptyhost_test
