// writeBytes against real pipes: a full non-blocking pipe is waited for, a
// vanished reader fails the write, and a caught signal ends the wait.
#include "write_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "cloexec_pipe.h"
#include "stop_flag.h"

namespace ptyhost {
namespace {

class WriteBytesTest : public testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(testing_support::OpenCloseOnExecPipe(fds_));
    for (int fd : fds_) ASSERT_EQ(fcntl(fd, F_SETFL, O_NONBLOCK), 0);
    stopping = 0;
  }
  void TearDown() override {
    stopping = 0;
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  int reader() const { return fds_[0]; }
  int writer() const { return fds_[1]; }
  void CloseReader() {
    close(fds_[0]);
    fds_[0] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST_F(WriteBytesTest, NothingToWriteNeedsNoDescriptor) {
  EXPECT_TRUE(writeBytes(-1, "", 0));
}

TEST_F(WriteBytesTest, WaitsForAFullPipeUntilAllIsWritten) {
  const std::string bytes(1 << 20, 'x');  // far more than a pipe holds
  std::string received;
  std::thread drain([&] {
    fcntl(reader(), F_SETFL, 0);
    char buffer[65536];
    while (received.size() < bytes.size()) {
      const ssize_t count = read(reader(), buffer, sizeof buffer);
      if (count <= 0) break;
      received.append(buffer, static_cast<size_t>(count));
    }
  });
  EXPECT_TRUE(writeBytes(writer(), bytes.data(), bytes.size()));
  drain.join();
  EXPECT_EQ(received, bytes);
}

TEST_F(WriteBytesTest, FailsWhenTheReaderHasGone) {
  CloseReader();
  EXPECT_FALSE(writeBytes(writer(), "x", 1));
}

TEST_F(WriteBytesTest, GivesUpAFullPipeOnceASignalArrives) {
  // A real SIGTERM, caught by the session's handler, sent to this thread 200 ms
  // into the wait.
  InstallStopHandlers();
  const pthread_t writing_thread = pthread_self();
  std::thread signaller([writing_thread] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pthread_kill(writing_thread, SIGTERM);
  });
  const std::string bytes(1 << 20, 'x');
  EXPECT_FALSE(writeBytes(writer(), bytes.data(), bytes.size()));
  signaller.join();
  EXPECT_EQ(stopping, SIGTERM);
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
}

TEST_F(WriteBytesTest, WaitHookCanGiveUp) {
  const std::string bytes(1 << 20, 'x');
  int waits = 0;
  EXPECT_FALSE(writeBytes(writer(), bytes.data(), bytes.size(), [&] {
    ++waits;
    return false;
  }));
  EXPECT_EQ(waits, 1);
}

}  // namespace
}  // namespace ptyhost
