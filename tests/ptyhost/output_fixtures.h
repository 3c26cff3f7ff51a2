// Standard outputs that a host may hand ptyhost: terminals reached in ways
// that ptyhost cannot open again by name, and a run in which nobody reads
// standard output.
#ifndef TESTS_PTYHOST_OUTPUT_FIXTURES_H_
#define TESTS_PTYHOST_OUTPUT_FIXTURES_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <vector>

#include "cloexec_pipe.h"
#include "descriptors_from_helper.h"
#include "ptyhost_driver.h"

namespace ptyhost_test {

// /dev/tty opened for `terminal`, which becomes the controlling terminal of a
// helper's session just for that: the name leads to whatever terminal controls
// the opener, never back to this one. -1 when it could not be opened.
inline int OpenedThroughDevTty(int terminal) {
  const std::vector<int> fds = testing_support::DescriptorsFromHelper(
      [terminal](std::vector<int>& opened) {
        if (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) return false;
        const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY);
        if (tty < 0) return false;
        opened.push_back(tty);
        return true;
      });
  return fds.size() == 1 ? fds[0] : -1;
}

// Runs ptyhost with a child that writes without end, after `set_up_output`
// has made standard output (in ptyhost's process, before its exec) a file
// that nobody reads, and ends standard input a second later. No write to the
// full output may hold ptyhost: it must end the session, within the patience
// it gives a reader that takes nothing after the end of input.
inline RunResult RunWhileNobodyReadsTheOutput(
    const std::function<bool()>& set_up_output) {
  int input[2];
  if (!testing_support::OpenCloseOnExecPipe(input)) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  RunOptions options;
  options.before_exec = [&set_up_output, &input] {
    return dup2(input[0], STDIN_FILENO) == STDIN_FILENO && set_up_output();
  };
  RunResult result;
  std::thread host(
      [&] { result = RunPtyhost(Sh("while :; do echo y; done"), options); });
  std::this_thread::sleep_for(1s);
  close(input[1]);
  host.join();
  close(input[0]);
  return result;
}

}  // namespace ptyhost_test

#endif  // TESTS_PTYHOST_OUTPUT_FIXTURES_H_
