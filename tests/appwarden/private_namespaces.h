// Private namespaces for tests: a step run where a tmpfs stands in for
// /Applications, a step run as process 1 of a new pid namespace, and a whole
// test program moved into a pid namespace of its own. The machine's own
// /Applications is never written to.
#ifndef TESTS_APPWARDEN_PRIVATE_NAMESPACES_H_
#define TESTS_APPWARDEN_PRIVATE_NAMESPACES_H_

#include <filesystem>
#include <functional>
#include <string>

namespace appwarden_test {

namespace fs = std::filesystem;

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

#endif  // TESTS_APPWARDEN_PRIVATE_NAMESPACES_H_
