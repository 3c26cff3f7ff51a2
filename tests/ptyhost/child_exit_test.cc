// A child that ends by itself: the terminal's hang-up that its last close
// brings must not turn its own exit status into the teardown's signal, while
// a child that hangs the terminal up and goes on running is still ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ptyhost_driver.h"

namespace ptyhost_test {
namespace {

TEST(PtyhostChildExit, ReadingToTheEndOfInputGivesItsOwnStatus) {
  // Ctrl-D makes the program's read return the end of its input; it closes
  // the terminal and exits with 0 a moment later, with ptyhost's standard
  // input still open and no stop sent. The hang-up comes before the exit, so
  // a teardown that signals at once reports SIGTERM now and then: the runs
  // are repeated to catch it.
  constexpr int kRuns = 25;
  const std::vector<std::vector<std::string>> programs = {
      {"/bin/cat"},
      {"/usr/bin/wc", "-l"},
  };
  for (const auto& program : programs) {
    std::vector<int> statuses;
    for (int run = 0; run < kRuns; ++run) {
      Session session(program);
      session.Send(DataLine("a line\n"));
      session.Send(DataLine("\x04"));
      const int status = session.Finish();
      if (status != 0) statuses.push_back(status);
    }
    EXPECT_EQ(statuses, std::vector<int>{})
        << program[0] << ": " << statuses.size() << " of " << kRuns
        << " runs did not report the program's own status";
  }
}

TEST(PtyhostChildExit, AChildThatLetsTheTerminalGoAndRunsOnIsEnded) {
  // The child gives the terminal up, which hangs it up, but does not exit:
  // the teardown ends it as before.
  Session session(Sh("exec </dev/null >/dev/null 2>&1; exec sleep 100"));
  EXPECT_EQ(session.Finish(), 143);
}

}  // namespace
}  // namespace ptyhost_test
