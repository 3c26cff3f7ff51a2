// A child process driven step by step by a test, with its outputs collected by
// one poll loop.
#include "child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cloexec_pipe.h"

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// Resets the caller's variable to -1, so a second close does nothing and cannot hit a descriptor
// number that has since been reused.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Clamped at zero because poll takes a negative timeout as "wait forever". Part milliseconds are
// cut off, so 0.4 ms left already counts as 0.
std::chrono::milliseconds Left(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - Clock::now()));
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  // Writing to a child that has gone must fail with EPIPE, not end the test.
  signal(SIGPIPE, SIG_IGN);
  int input[2], output[2], error[2];
  if (!OpenCloseOnExecPipe(input) || !OpenCloseOnExecPipe(output) ||
      !OpenCloseOnExecPipe(error)) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  // execv wants writable char pointers, so they point into this copy, which must stay unchanged
  // until then. Building them before fork keeps allocation out of the child, where another
  // thread's heap lock could be stuck.
  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    dup2(input[0], 0);
    dup2(output[1], 1);
    dup2(error[1], 2);
    // An ignored signal stays ignored across execv, so the default action has to be restored here.
    signal(SIGPIPE, SIG_DFL);
    execv(pointers[0], pointers.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test.
    _exit(127);
  }
  // While the parent held a writing end of the outputs, reading them would never reach end of
  // file.
  close(input[0]);
  close(output[1]);
  close(error[1]);
  input_ = input[1];
  output_fd_ = output[0];
  error_fd_ = error[0];
  if (pid_ < 0) {
    ADD_FAILURE() << "fork failed";
    CloseInput();
    CloseOutput();
    CloseFd(error_fd_);
    return;
  }
  // With a blocking input, a full pipe would stop Write from draining the outputs, and both
  // processes could wait on each other.
  fcntl(input_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  CloseInput();
  CloseOutput();
  CloseFd(error_fd_);
  // A set status_ means the child is already reaped and its pid may belong to another process, so
  // it must not be signalled.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void ChildProcess::CloseInput() { CloseFd(input_); }
void ChildProcess::CloseOutput() { CloseFd(output_fd_); }
void ChildProcess::Signal(int signal_number) {
  if (pid_ > 0 && !status_) kill(pid_, signal_number);
}

bool ChildProcess::PollOnce(std::chrono::milliseconds limit, bool writing,
                            std::string_view* input) {
  // poll skips negative descriptors, so closed streams keep their slots and fds[i] still matches
  // sources[i].
  pollfd fds[3] = {{output_fd_, POLLIN, 0},
                   {error_fd_, POLLIN, 0},
                   {writing ? input_ : -1, POLLOUT, 0}};
  if (fds[0].fd < 0 && fds[1].fd < 0 && fds[2].fd < 0) return false;
  // A timeout or an interrupted poll also returns true; the callers' deadlines end their loops.
  if (poll(fds, 3, static_cast<int>(limit.count())) <= 0) return true;
  char buffer[65536];
  int* sources[2] = {&output_fd_, &error_fd_};
  std::string* sinks[2] = {&output_, &error_};
  for (int i = 0; i < 2; ++i) {
    // A hang-up sets revents too; read then returns any remaining bytes first and 0 at the end,
    // which closes the stream.
    if (fds[i].revents == 0) continue;
    const ssize_t count = read(*sources[i], buffer, sizeof buffer);
    if (count > 0) {
      sinks[i]->append(buffer, static_cast<size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      CloseFd(*sources[i]);
    }
  }
  if (writing && fds[2].revents != 0) {
    const ssize_t count = write(input_, input->data(), input->size());
    if (count > 0) {
      // Shortens the caller's view, which is how Write sees what is still unsent.
      input->remove_prefix(static_cast<size_t>(count));
    } else if (errno != EAGAIN && errno != EINTR) {
      CloseInput();
    }
  }
  return true;
}

bool ChildProcess::Write(std::string_view bytes,
                         std::chrono::milliseconds limit) {
  // A first direct write keeps a short message in one piece for the reader.
  if (input_ >= 0) {
    // If the pipe takes 4,000 of 10,000 bytes, the loop below sends the other 6,000. A failure is
    // left for the loop to meet again.
    const ssize_t count = write(input_, bytes.data(), bytes.size());
    if (count > 0) bytes.remove_prefix(static_cast<size_t>(count));
  }
  const Clock::time_point deadline = Clock::now() + limit;
  while (!bytes.empty() && input_ >= 0 && Left(deadline).count() > 0) {
    PollOnce(std::min(Left(deadline), std::chrono::milliseconds(100)), true,
             &bytes);
  }
  return bytes.empty();
}

bool ChildProcess::CollectUntil(const Condition& done,
                                std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (!done()) {
    if (Left(deadline).count() == 0) return false;
    if (!PollOnce(std::min(Left(deadline), std::chrono::milliseconds(100)),
                  false, nullptr)) {
      return done();
    }
  }
  return true;
}

bool ChildProcess::OutputContains(std::string_view text,
                                  std::chrono::milliseconds limit) {
  // Searches everything collected so far, so text that came earlier or in two pieces is found.
  return CollectUntil([&] { return output_.find(text) != std::string::npos; },
                      limit);
}

bool ChildProcess::Exited() {
  if (status_) return true;
  int status = 0;
  // waitpid gives 0 while the child runs and can reap it only once, hence the stored status.
  if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  return status_.has_value();
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  const Clock::time_point deadline = Clock::now() + limit;
  while (!Exited() && Left(deadline).count() > 0) {
    // Outputs stay drained, so a child that writes a lot can still finish; once
    // both have ended, the wait goes on in short sleeps.
    if (!PollOnce(std::min(Left(deadline), std::chrono::milliseconds(20)),
                  false, nullptr)) {
      usleep(10000);
    }
  }
  // Collect what the child left in the pipes, without waiting for others that
  // may still hold them open.
  for (size_t collected = SIZE_MAX;
       collected != output_.size() + error_.size();) {
    // Stops after a round that adds nothing: with 500 bytes collected and 100 in the pipe, the
    // total goes to 600, then stays there.
    collected = output_.size() + error_.size();
    PollOnce(std::chrono::milliseconds(0), false, nullptr);
  }
  return status_;
}

}  // namespace testing_support
