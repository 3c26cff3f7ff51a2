// The teardown's decisions, shown with a real child on a real pseudo-terminal
// and an output that records what it is given instead of standard output: the
// order of what is written, the patience it is written with, and that the
// terminal is drained whatever the output does.
#include "teardown.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "child.h"
#include "output.h"
#include "owned_fd.h"

namespace ptyhost {
namespace {

class RecordingOutput final : public Output {
 public:
  struct Write {
    std::string bytes;
    bool relaying;
    Clock::time_point deadline;
  };

  bool Write(std::string_view bytes, Patience patience) override {
    writes.push_back(
        {std::string(bytes), patience.relaying(), patience.deadline()});
    return accepts;
  }
  std::string TakeUnsent() override { return std::exchange(unsent, ""); }

  std::string Written() const {
    std::string all;
    for (const auto& write : writes) all += write.bytes;
    return all;
  }

  bool accepts = true;
  std::string unsent;
  std::vector<struct Write> writes;
};

// `script` run by /bin/sh on a new pseudo-terminal, once it has written
// "ready"; what came before is dropped.
class ChildOnTerminal {
 public:
  explicit ChildOnTerminal(const std::string& script) {
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    started =
        child.Start(const_cast<char* const*>(argv), {24, 80, 0, 0}, master);
    if (!started) {
      ADD_FAILURE() << "no child on a pseudo-terminal";
      return;
    }
    std::string seen;
    while (seen.find("ready") == std::string::npos) {
      pollfd readable = {master.get(), POLLIN, 0};
      char bytes[256];
      ssize_t count;
      if (poll(&readable, 1, 10000) != 1 ||
          (count = read(master.get(), bytes, sizeof bytes)) <= 0) {
        ADD_FAILURE() << "no \"ready\" from the child: " << seen;
        break;
      }
      seen.append(bytes, static_cast<size_t>(count));
    }
    fcntl(master.get(), F_SETFL, fcntl(master.get(), F_GETFL) | O_NONBLOCK);
  }

  // Without a child, whose pid is then -1, the teardown's signals to its
  // group would go to process 1.
  int TearDown(Output& output) {
    if (!started) return -1;
    return Teardown(child, master, output, buffer).Run(RelayEnd::kStopped);
  }

  bool started = false;
  Child child;
  OwnedFd master;
  std::array<char, 32768> buffer;
};

TEST(TeardownTest, TheRestThatAStopKeptGoesOutFirstWithinTheGracePeriod) {
  ChildOnTerminal session(
      "trap 'echo last; exit 0' TERM; echo ready;"
      " while :; do sleep 0.05; done");
  RecordingOutput output;
  output.unsent = "rest";
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(session.TearDown(output), 0);
  ASSERT_FALSE(output.writes.empty());
  EXPECT_EQ(output.writes.front().bytes, "rest");
  EXPECT_NE(output.Written().find("last\r\n"), std::string::npos)
      << output.Written();
  for (const auto& write : output.writes) {
    EXPECT_FALSE(write.relaying);
    EXPECT_LE(write.deadline, start + kGracePeriod + Milliseconds(100));
  }
}

TEST(TeardownTest, AnOutputThatTakesNothingStillDrainsTheTerminal) {
  // The child's last words outgrow the terminal: it exits with its own status
  // only if the teardown keeps reading after the output has refused them.
  ChildOnTerminal session(
      "trap 'head -c 200000 /dev/zero; exit 0' TERM; echo ready;"
      " while :; do sleep 0.05; done");
  RecordingOutput output;
  output.accepts = false;
  EXPECT_EQ(session.TearDown(output), 0);
  const std::string written = output.Written();
  EXPECT_EQ(std::count(written.begin(), written.end(), '\0'), 200000);
}

}  // namespace
}  // namespace ptyhost
