// A child process that a test talks to while it runs: its standard input is
// written in steps, its standard output and standard error are collected as
// they come, and it is always reaped (killed first if it still runs when the
// object goes away).
#ifndef TESTS_SUPPORT_CHILD_PROCESS_H_
#define TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class ChildProcess {
 public:
  using Condition = std::function<bool()>;

  // Starts argv[0], an absolute path, with pipes for its three standard streams
  // and SIGPIPE at its default action. Fails the test if it cannot be started.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }
  const std::string& error() const { return error_; }

  // Writes all of `bytes` to the child's input in one go if it fits, collecting
  // output meanwhile so that a child that writes while it reads never blocks.
  // False when the input was closed by the child or the time limit passed.
  bool Write(std::string_view bytes,
             std::chrono::milliseconds limit = std::chrono::seconds(30));
  void CloseInput();
  // Closes the reading end of the child's standard output: its next write
  // fails.
  void CloseOutput();

  // Collects output until `done` holds (checked after each piece), both outputs
  // end, or the time limit passes. Returns whether `done` held.
  bool CollectUntil(const Condition& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool OutputContains(std::string_view text, std::chrono::milliseconds limit =
                                                 std::chrono::seconds(20));

  // Waits for the child to end, collecting output meanwhile, and returns its
  // raw wait status; nothing when it still runs after the time limit.
  std::optional<int> Wait(
      std::chrono::milliseconds limit = std::chrono::seconds(20));
  void Signal(int signal_number);

 private:
  // One poll over the open outputs (and the input when `writing`), at most
  // `limit`. Returns false when nothing is left open to wait on.
  bool PollOnce(std::chrono::milliseconds limit, bool writing,
                std::string_view* input);
  bool Exited();

  pid_t pid_ = -1;
  int input_ = -1;
  int output_fd_ = -1;
  int error_fd_ = -1;
  std::optional<int> status_;
  std::string output_;
  std::string error_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_CHILD_PROCESS_H_
