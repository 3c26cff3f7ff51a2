// The project's test application as a process of a test: bundles that hold it,
// its start with options passed through the environment, its report and signal
// log, and a handle that always ends and reaps it. Also the test's own children
// and its role as the reaper of orphans, so that applications an appwarden run
// opened come back to the test.
#ifndef TESTS_APPWARDEN_APPLICATION_PROCESS_H_
#define TESTS_APPWARDEN_APPLICATION_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/bundle_builder.h"

namespace appwarden_test {

namespace fs = std::filesystem;

// The built test application.
fs::path TestApplicationPath();

// A bundle at `path` made with `options` whose main executable is a copy of the
// test application.
fs::path ApplicationBundle(const fs::path& path, BundleOptions options);

// The main executable of a bundle made by ApplicationBundle with the default
// executable name.
fs::path MainExecutable(const fs::path& bundle);

// How the test application is to run; passed through its environment.
struct ApplicationOptions {
  bool ignore_sigterm = false;
  fs::path signal_log;         // empty: signals are not recorded
  fs::path report;             // empty: no report
  bool second_thread = false;  // run a second thread (its id is in the report)
  std::string echo;            // copied into the report
};
// The environment entries ("NAME=value") that give the test application
// `options`.
std::vector<std::string> ApplicationEnvironment(
    const ApplicationOptions& options);

// Reads a report that the test application wrote: its "name=value" lines. Waits
// up to `limit` for the file to appear; nothing if it does not.
std::optional<std::map<std::string, std::string>> ReadApplicationReport(
    const fs::path& report,
    std::chrono::milliseconds limit = std::chrono::seconds(20));

// True once process `pid` handles or ignores SIGTERM, i.e. the test application
// is ready for its signals. Waits up to `limit`.
bool WaitUntilReady(pid_t pid,
                    std::chrono::milliseconds limit = std::chrono::seconds(20));

// In a forked child: runs the program at `path` (argv[0] the path) with
// `environment` and its standard streams on /dev/null, as the test
// application is started; exits with 127 if it cannot. Allocates nothing, so
// that a child of a process with threads may call it.
[[noreturn]] void ExecWithStreamsOnDevNull(const std::string& path,
                                           char* const environment[]);

// A test application process. The object kills it (SIGKILL through a pidfd, so
// never a process that reused its id) and reaps it when it goes away, unless it
// was reaped before.
class ApplicationProcess {
 public:
  // Starts `executable` (argv[0] its path) with `options`, and waits until it
  // is ready. The process runs in the test's own session; its output goes to
  // /dev/null.
  static ApplicationProcess Start(const fs::path& executable,
                                  const ApplicationOptions& options = {});
  // Takes charge of a process the test did not start itself, such as one an
  // appwarden run opened; with BecomeSubreaper it is the test's child once
  // appwarden has exited.
  static ApplicationProcess Adopt(pid_t pid);

  ApplicationProcess(ApplicationProcess&& other) noexcept;
  ApplicationProcess& operator=(ApplicationProcess&&) = delete;
  ApplicationProcess(const ApplicationProcess&) = delete;
  ~ApplicationProcess();

  pid_t pid() const { return pid_; }
  // True until the process has exited (a zombie has exited).
  bool Running() const;
  // Waits up to `limit` for the process to exit, without reaping it.
  bool WaitForExit(std::chrono::milliseconds limit) const;
  // Kills (when still running) and reaps the process; later calls do nothing.
  void End();
  // Sends `number` to the process (through its pidfd); true when it was sent.
  bool Signal(int number) const;

 private:
  ApplicationProcess(pid_t pid, int pid_fd) : pid_(pid), pid_fd_(pid_fd) {}
  pid_t pid_ = -1;
  int pid_fd_ = -1;
};

// What the application started with `signal_log` has been sent so far: sends
// it the marker signal, waits up to `limit` for the marker's line, and yields
// the log without the marker lines. Nothing when the line did not come. Makes
// no test assertion, so it may run in a forked child.
std::optional<std::string> SignalsReceived(
    const ApplicationProcess& process, const fs::path& signal_log,
    std::chrono::milliseconds limit = std::chrono::seconds(20));

// The process ids whose parent is this process, in ascending order.
std::vector<pid_t> ChildProcesses();

// Makes the test process the reaper of orphans below it, so that an application
// started by an appwarden run becomes the test's child once appwarden exits.
void BecomeSubreaper();

}  // namespace appwarden_test

#endif  // TESTS_APPWARDEN_APPLICATION_PROCESS_H_
