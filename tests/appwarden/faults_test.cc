// appwarden whose standard output cannot take its reply: closed, full, or a
// pipe whose reader has gone. The run still ends with its usual exit status,
// and no signal ends it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "appwarden_runner.h"
#include "run_process.h"
#include "temp_dir.h"

namespace appwarden_test {
namespace {

// For before_exec: the child starts as a host application would start it, with
// SIGPIPE at its default action (the test itself ignores it).
bool DefaultSigpipe() { return signal(SIGPIPE, SIG_DFL) != SIG_ERR; }

// For before_exec: standard output becomes `path`, opened for writing.
bool OutputTo(const char* path) {
  const int fd = open(path, O_WRONLY);
  return fd >= 0 && dup2(fd, STDOUT_FILENO) == STDOUT_FILENO && close(fd) == 0;
}

// For before_exec: standard output becomes a pipe whose reader is closed.
bool OutputToAbandonedPipe() {
  int fds[2];
  return pipe(fds) == 0 && close(fds[0]) == 0 &&
         dup2(fds[1], STDOUT_FILENO) == STDOUT_FILENO && close(fds[1]) == 0;
}

TEST(AppwardenOutputFaults, UsualStatusWhateverStandardOutputIs) {
  testing_support::TempDir home;
  CodexBundle(home / "Applications" / "Codex.app");
  const struct {
    const char* name;
    std::function<bool()> redirect;
  } outputs[] = {
      {"closed", [] { return close(STDOUT_FILENO) == 0; }},
      {"/dev/full", [] { return OutputTo("/dev/full"); }},
      {"a pipe without reader", OutputToAbandonedPipe},
  };
  const struct {
    std::vector<std::string> arguments;
    int status;
  } runs[] = {
      {{"inspect", "codex-app"}, 0},
      {{"inspect"}, 2},
      {{"quit", "codex-app"}, 3},
  };
  for (const auto& output : outputs) {
    for (const auto& run : runs) {
      std::vector<std::string> argv = {APPWARDEN_PATH};
      argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());
      testing_support::RunOptions options;
      options.environment_overrides = {"HOME=" + home.path().string()};
      options.before_exec = [&output] {
        return DefaultSigpipe() && output.redirect();
      };
      const testing_support::RunResult result =
          testing_support::RunProcess(argv, options);
      EXPECT_EQ(result.term_signal, 0) << output.name << " " << argv[1];
      EXPECT_EQ(result.exit_status, run.status) << output.name;
      EXPECT_EQ(result.standard_error, "") << output.name;
    }
  }
}

}  // namespace
}  // namespace appwarden_test
