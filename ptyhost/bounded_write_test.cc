// WriteWithin against a real blocking pipe and terminal that nobody reads: the
// write returns instead of waiting for a reader, with the count of what it
// wrote, and leaves no timer running.
#include "bounded_write.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "cloexec_pipe.h"
#include "open_pseudo_terminal.h"

namespace ptyhost {
namespace {

// Fills `fd`, a blocking descriptor, until it takes not even one byte more,
// also after a pause in which a terminal moves what it holds on to its other
// side; its flags are left as they were.
void Fill(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  ASSERT_EQ(fcntl(fd, F_SETFL, flags | O_NONBLOCK), 0);
  const std::string block(4096, 'f');
  bool took_some;
  do {
    took_some = false;
    for (size_t size : {block.size(), size_t{1}}) {
      while (write(fd, block.data(), size) > 0) took_some = true;
      ASSERT_EQ(errno, EAGAIN);
    }
    usleep(20000);
  } while (took_some);
  ASSERT_EQ(fcntl(fd, F_SETFL, flags), 0);
}

void ExpectNoTimerLeft() {
  itimerval timer;
  ASSERT_EQ(getitimer(ITIMER_REAL, &timer), 0);
  EXPECT_EQ(timer.it_value.tv_sec, 0);
  EXPECT_EQ(timer.it_value.tv_usec, 0);
}

TEST(WriteWithin, FullFilesTakeNothingAndReturn) {
  // A pipe and a terminal, each full, in blocking mode: a plain write would
  // wait for a reader for ever.
  int pipe_fds[2];
  ASSERT_TRUE(testing_support::OpenCloseOnExecPipe(pipe_fds));
  int master = -1, terminal = -1;
  ASSERT_TRUE(testing_support::OpenPseudoTerminal(&master, &terminal));
  for (int fd : {pipe_fds[1], terminal}) {
    Fill(fd);
    errno = 0;
    EXPECT_EQ(WriteWithin(fd, "x", 1, 20), -1) << fd;
    EXPECT_EQ(errno, EINTR) << fd;
    ExpectNoTimerLeft();
  }
  for (int fd : {pipe_fds[0], pipe_fds[1], master, terminal}) close(fd);
}

TEST(WriteWithin, PartOfAWriteThatFitsIsCounted) {
  // Room for part of the bytes: what was written is counted, in order, and
  // nothing beyond it reaches the reader.
  int fds[2];
  ASSERT_TRUE(testing_support::OpenCloseOnExecPipe(fds));
  Fill(fds[1]);
  std::string drained(65536, '\0');
  ASSERT_GT(read(fds[0], drained.data(), drained.size()), 0);
  std::string bytes(1 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
  const ssize_t written = WriteWithin(fds[1], bytes.data(), bytes.size(), 20);
  ASSERT_GT(written, 0);
  ASSERT_LT(written, static_cast<ssize_t>(bytes.size()));
  ExpectNoTimerLeft();
  // The rest of the earlier filling, then the written part.
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  std::string received;
  char buffer[65536];
  ssize_t count;
  while ((count = read(fds[0], buffer, sizeof buffer)) > 0) {
    received.append(buffer, static_cast<size_t>(count));
  }
  const size_t earlier = received.find_first_not_of('f');
  ASSERT_NE(earlier, std::string::npos);
  EXPECT_EQ(received.substr(earlier),
            bytes.substr(0, static_cast<size_t>(written)));
  for (int fd : fds) close(fd);
}

}  // namespace
}  // namespace ptyhost
