// Fixtures for tests of appwarden and its platform layer: application bundles
// in temporary folders with an Info.plist in XML or binary form, the project's
// test application started from a bundle (and always ended and reaped), and
// child processes that run a test step inside private namespaces.
#ifndef TESTS_APPWARDEN_BUNDLE_FIXTURE_H_
#define TESTS_APPWARDEN_BUNDLE_FIXTURE_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace appwarden_test {

namespace fs = std::filesystem;

// Property-list values that JSON cannot carry.
struct PlistDate {};
struct PlistData {};
using PlistValue =
    std::variant<std::string, std::int64_t, double, bool, PlistDate, PlistData>;
using PlistEntries = std::map<std::string, PlistValue>;
enum class PlistFormat { kXml, kBinary };

// Writes a property list whose top level is a dictionary of `entries` (with
// libplist).
void WritePropertyList(const fs::path& path, const PlistEntries& entries,
                       PlistFormat format);

struct BundleOptions {
  std::string identifier;  // CFBundleIdentifier; empty leaves it out
  std::optional<std::string> version;  // CFBundleShortVersionString
  std::optional<std::string> build;    // CFBundleVersion
  PlistFormat format = PlistFormat::kXml;
  std::string executable = "TestApp";  // CFBundleExecutable and the file's name
  bool with_executable = true;  // copy the test application into Contents/MacOS
  PlistEntries extra;           // further Info.plist entries
};

// Makes the bundle directory `path` (parents included) and returns it.
fs::path MakeBundle(const fs::path& path, const BundleOptions& options);

// The built test application.
fs::path TestApplicationPath();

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

// What a step run in private namespaces gave back.
struct IsolatedRun {
  bool available = false;  // false when the namespaces could not be made
  std::string reason;      // why not, when not available
  std::string output;      // what the step returned
};

// Runs `step` in a child process inside a new mount namespace where a tmpfs
// holding a copy of `applications` is mounted over /Applications (the empty
// mount point is made when missing). The machine's own /Applications is never
// written to. `step` runs in a forked child: it must report through its result,
// not through test assertions.
IsolatedRun RunWithPrivateApplications(
    const fs::path& applications, const std::function<std::string()>& step);

// Runs `step` as process 1 of a new pid namespace with its own /proc, in a new
// mount namespace. Every process left in the namespace ends with it.
IsolatedRun RunInNewPidNamespace(const std::function<std::string()>& step);

// Moves the rest of this test program into a pid namespace of its own, as its
// process 1 with its own /proc: the program then sees only the processes it
// starts, so that tests running side by side never see each other's
// applications, and every process it leaves behind ends with it. The original
// process waits and exits with the program's status. Where namespaces cannot be
// made, a note goes to standard error and the program runs on as it is.
void IsolateTestProgram();

}  // namespace appwarden_test

#endif  // TESTS_APPWARDEN_BUNDLE_FIXTURE_H_
