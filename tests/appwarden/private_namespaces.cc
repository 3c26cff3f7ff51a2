// Private mount and pid namespaces for tests, each made in a forked child.
#include "private_namespaces.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace appwarden_test {
namespace {

// How long an isolated step may run before its child is killed.
constexpr auto kIsolatedStepLimit = std::chrono::seconds(120);

// Reads everything from `fd` until end of file or `deadline`.
std::string DrainUntil(int fd, std::chrono::steady_clock::time_point deadline,
                       bool& timed_out) {
  std::string data;
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      return data;
    }
    pollfd entry = {fd, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
      return data;
    if (entry.revents == 0) continue;
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return data;
    data.append(buffer, static_cast<std::size_t>(count));
  }
}

// Writes the whole of `data` to `fd` (in a forked child).
void WriteAll(int fd, const std::string& data) {
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t count =
        write(fd, data.data() + written, data.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    written += static_cast<std::size_t>(count);
  }
}

// `text` with the one-byte `tag` in front of it.
std::string Tagged(char tag, std::string text) {
  text.insert(text.begin(), tag);
  return text;
}

// Runs `prepare` and then `step` in a forked child. The child writes one byte
// saying whether `prepare` succeeded, then the step's output or the reason for
// the failure.
IsolatedRun RunInChild(const std::function<std::string()>& prepare,
                       const std::function<std::string()>& step) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {false, "pipe failed", ""};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const std::string failure = prepare();
    if (!failure.empty()) {
      WriteAll(fds[1], Tagged('0', failure));
      _exit(1);
    }
    WriteAll(fds[1], Tagged('1', step()));
    _exit(0);
  }
  close(fds[1]);
  IsolatedRun run;
  if (child < 0) {
    close(fds[0]);
    run.reason = "fork failed";
    return run;
  }
  bool timed_out = false;
  const std::string data = DrainUntil(
      fds[0], std::chrono::steady_clock::now() + kIsolatedStepLimit, timed_out);
  close(fds[0]);
  if (timed_out) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    ADD_FAILURE() << "an isolated step outlived its time limit";
    return run;
  }
  if (data.empty()) {
    run.reason = "the isolated child ended without a report";
    return run;
  }
  run.available = data[0] == '1';
  (run.available ? run.output : run.reason) = data.substr(1);
  return run;
}

std::string Failed(const std::string& what) {
  return what + ": " + strerror(errno);
}

// Makes every mount of this (new) namespace private, so that nothing mounted
// here is seen outside it.
std::string MakeMountsPrivate() {
  if (unshare(CLONE_NEWNS) != 0) return Failed("unshare(CLONE_NEWNS)");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return Failed("making mounts private");
  }
  return "";
}

}  // namespace

IsolatedRun RunWithPrivateApplications(
    const fs::path& applications, const std::function<std::string()>& step) {
  const auto prepare = [&applications]() -> std::string {
    if (std::string failure = MakeMountsPrivate(); !failure.empty())
      return failure;
    if (mkdir("/Applications", 0755) != 0 && errno != EEXIST) {
      return Failed("making the mount point /Applications");
    }
    if (mount("tmpfs", "/Applications", "tmpfs", 0, "mode=0755") != 0) {
      return Failed("mounting a tmpfs over /Applications");
    }
    std::error_code error;
    fs::copy(applications, "/Applications",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks,
             error);
    if (error) return "copying the bundles: " + error.message();
    return "";
  };
  return RunInChild(prepare, step);
}

IsolatedRun RunInNewPidNamespace(const std::function<std::string()>& step) {
  // The first child unshares; its own child is process 1 of the new namespace
  // and runs the step with a /proc of that namespace.
  const auto prepare = []() -> std::string {
    if (unshare(CLONE_NEWPID) != 0) return Failed("unshare(CLONE_NEWPID)");
    return "";
  };
  const auto in_namespace = [&step]() -> std::string {
    const auto mount_proc = []() -> std::string {
      if (std::string failure = MakeMountsPrivate(); !failure.empty())
        return failure;
      if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                nullptr) != 0) {
        return Failed("mounting /proc");
      }
      return "";
    };
    const IsolatedRun inner = RunInChild(mount_proc, step);
    return Tagged(inner.available ? '1' : '0',
                  inner.available ? inner.output : inner.reason);
  };
  IsolatedRun outer = RunInChild(prepare, in_namespace);
  if (!outer.available || outer.output.empty()) return outer;
  IsolatedRun result;
  result.available = outer.output[0] == '1';
  (result.available ? result.output : result.reason) = outer.output.substr(1);
  return result;
}

namespace {

// Waits for `child`, meanwhile reaping any orphan handed to this process, and
// yields the child's exit status (128 + the signal for a child that was
// killed).
int WaitAsInit(pid_t child) {
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0 && errno == EINTR) continue;
    if (pid < 0) return 1;
    if (pid == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
}

}  // namespace

void IsolateTestProgram() {
  if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
    fprintf(
        stderr,
        "note: no private pid namespace (%s): tests see the whole machine\n",
        strerror(errno));
    return;
  }
  const pid_t init = fork();
  if (init < 0) {
    fprintf(stderr, "note: fork failed (%s): tests see the whole machine\n",
            strerror(errno));
    return;
  }
  // _exit: once the namespace has ended, this process can start no thread or
  // process, which the leak check at a normal exit would need.
  if (init > 0) _exit(WaitAsInit(init));
  // Process 1 of the namespace. A test runner that kills the original process
  // on a timeout ends the namespace, and so everything in it, too. (getppid()
  // is 0 here, so a parent that died before this line cannot be detected; the
  // parent only waits.)
  prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC,
            nullptr) != 0) {
    fprintf(stderr, "cannot mount /proc in the tests' pid namespace: %s\n",
            strerror(errno));
    _exit(1);
  }
  // The tests run in a child of process 1: process 1 has special signal rules,
  // and the sanitizers' leak check cannot run in it.
  const pid_t tests = fork();
  if (tests < 0) _exit(1);
  if (tests > 0) _exit(WaitAsInit(tests));
}

}  // namespace appwarden_test
