// Child-process runner for end-to-end tests: pipes for the three standard
// streams, one poll loop that feeds the input and drains both outputs, and a
// time limit.
#include "run_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <thread>

#include "cloexec_pipe.h"

extern char** environ;

namespace testing_support {
namespace {

// How often a child that closed its outputs is checked for its exit.
constexpr int kExitPollMs = 5;

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (OpenCloseOnExecPipe(fds)) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read_end >= 0) close(read_end);
    read_end = -1;
  }
  void CloseWrite() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
};

// The environment of the test with the overrides applied, built before fork.
std::vector<std::string> ChildEnvironment(
    const std::vector<std::string>& overrides) {
  std::map<std::string, std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    entries[text.substr(0, text.find('='))] = text;
  }
  for (const std::string& text : overrides) {
    entries[text.substr(0, text.find('='))] = text;
  }
  std::vector<std::string> result;
  for (auto& [name, text] : entries) result.push_back(text);
  return result;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& text : strings) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

RunResult RunProcess(const std::vector<std::string>& argv,
                     const RunOptions& options) {
  RunResult result;
  // A child that closes its input early must not end the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment =
      ChildEnvironment(options.environment_overrides);
  std::vector<char*> argument_pointers = Pointers(arguments);
  std::vector<char*> environment_pointers = Pointers(environment);

  Pipe input, output, error;
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    dup2(input.read_end, 0);
    dup2(output.write_end, 1);
    dup2(error.write_end, 2);
    // Before the chdir, so that a mount made here is the one the child works
    // in.
    if (options.before_exec && !options.before_exec()) _exit(126);
    if (!options.working_directory.empty() &&
        chdir(options.working_directory.c_str()) != 0) {
      _exit(126);
    }
    execve(argument_pointers[0], argument_pointers.data(),
           environment_pointers.data());
    _exit(127);
  }
  input.CloseRead();
  output.CloseWrite();
  error.CloseWrite();
  fcntl(input.write_end, F_SETFL, O_NONBLOCK);
  if (options.standard_input.empty()) input.CloseWrite();

  const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
  size_t input_written = 0;
  char buffer[65536];
  while (output.read_end >= 0 || error.read_end >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3] = {{output.read_end, POLLIN, 0},
                     {error.read_end, POLLIN, 0},
                     {input.write_end, POLLOUT, 0}};
    if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR)
      break;
    std::string* sinks[2] = {&result.standard_output, &result.standard_error};
    Pipe* sources[2] = {&output, &error};
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        sources[i]->CloseRead();
      }
    }
    if (fds[2].revents != 0) {
      const ssize_t count =
          write(input.write_end, options.standard_input.data() + input_written,
                options.standard_input.size() - input_written);
      if (count > 0) input_written += static_cast<size_t>(count);
      if (count < 0 && errno != EAGAIN && errno != EINTR) input.CloseWrite();
      if (input_written == options.standard_input.size()) input.CloseWrite();
    }
  }
  input.CloseWrite();

  // A child may close its outputs and still run: it gets what is left of the
  // time limit.
  int status = 0;
  pid_t reaped;
  while ((reaped = waitpid(pid, &status, WNOHANG)) == 0 ||
         (reaped < 0 && errno == EINTR)) {
    if (!result.timed_out && std::chrono::steady_clock::now() >= deadline) {
      result.timed_out = true;
      kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kExitPollMs));
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  return result;
}

}  // namespace testing_support
