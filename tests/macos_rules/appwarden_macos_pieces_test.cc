// appwarden's macOS exit watch and process facts, the very sources of the
// macOS layer, run here over the stand-ins for kqueue and libproc that model
// the Mac's kernel (tests/macos_rules): real processes exit, are reaped, and
// hand their pids on.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "exit_watch.h"
#include "facility_skip.h"
#include "libproc.h"
#include "private_namespaces.h"
#include "process_facts.h"

namespace {

using appwarden::platform::macos_layer::ExitWatch;
using appwarden::platform::macos_layer::SecondsSince1970;
using appwarden::platform::macos_layer::StartOfProcess;
using namespace std::chrono_literals;

// Long enough for any machine, however loaded; the exits come in
// milliseconds.
constexpr auto kReportLimit = 10s;

// A process that sleeps until it is killed; killed and reaped when the object
// goes away, unless the test reaped it first.
class Sleeper {
 public:
  Sleeper() : pid_(fork()) {
    if (pid_ == 0) {
      for (;;) pause();
    }
  }
  ~Sleeper() {
    Kill();
    Reap();
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;

  pid_t pid() const { return pid_; }
  // Ends the process and waits until it is a zombie, unreaped.
  void Kill() const {
    if (reaped_) return;
    kill(pid_, SIGKILL);
    siginfo_t info;
    waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  }
  void Reap() {
    if (reaped_) return;
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }

 private:
  const pid_t pid_;
  bool reaped_ = false;
};

// Counts the exits an ExitWatch reports.
class Reports {
 public:
  std::function<void()> Callback() {
    return [this] {
      std::lock_guard guard(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  int count() {
    std::lock_guard guard(mutex_);
    return count_;
  }
  // True when the count passes `seen` within the report limit.
  bool ComeAfter(int seen) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, kReportLimit,
                             [&] { return count_ > seen; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(ExitWatchTest, ReportsTheExitOfAWatchedProcess) {
  Reports reports;
  ExitWatch watch(reports.Callback());
  Sleeper watched;
  ASSERT_TRUE(watch.Watch(watched.pid()));
  watch.StartReporting();
  const int before = reports.count();
  watched.Kill();
  EXPECT_TRUE(reports.ComeAfter(before));
  watch.Unwatch(watched.pid());

  // A process that has exited, or none, cannot be watched.
  Sleeper zombie;
  zombie.Kill();
  EXPECT_FALSE(watch.Watch(zombie.pid()));
  zombie.Reap();
  EXPECT_FALSE(watch.Watch(zombie.pid()));
}

// The first process exits while still watched, its report not yet taken, and
// its pid goes to a second process: watching the pid again must watch the
// second one, whose exit is then reported.
TEST(ExitWatchTest, AReusedPidIsWatchedAfresh) {
  const auto run = appwarden_test::RunInNewPidNamespace([]() -> std::string {
    Reports reports;
    ExitWatch watch(reports.Callback());
    pid_t pid;
    {
      Sleeper first;
      pid = first.pid();
      if (!watch.Watch(pid)) return "the first process was not watched";
      first.Kill();
      first.Reap();
    }
    std::ofstream("/proc/sys/kernel/ns_last_pid") << pid - 1;
    Sleeper second;
    if (second.pid() != pid) return "the pid was not reused";
    if (!watch.Watch(pid)) return "the second process was not watched";
    watch.StartReporting();
    // Whatever was queued for the first process has been reported by now.
    std::this_thread::sleep_for(300ms);
    const int before = reports.count();
    second.Kill();
    const bool reported = reports.ComeAfter(before);
    watch.Unwatch(pid);
    watch.Unwatch(pid);
    return reported ? "reported" : "not reported";
  });
  if (!run.available)
    SKIP_WITHOUT_FACILITY("a private pid namespace: " << run.reason);
  EXPECT_EQ(run.output, "reported");
}

// A process the kernel refuses to describe (EPERM) is told from one that is
// gone (ESRCH): the first may well run.
TEST(ProcessFactsTest, StartTimesAndWhyThereIsNone) {
  Sleeper live;
  errno = 0;
  const auto start = StartOfProcess(live.pid());
  ASSERT_TRUE(start);
  const double now = std::chrono::duration<double>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  EXPECT_NEAR(SecondsSince1970(*start), now, 60);
  EXPECT_EQ(StartOfProcess(live.pid()), start) << "the same on every call";

  Sleeper zombie;
  zombie.Kill();
  EXPECT_FALSE(StartOfProcess(zombie.pid()));
  EXPECT_EQ(errno, ESRCH) << "a zombie";
  zombie.Reap();
  EXPECT_FALSE(StartOfProcess(zombie.pid()));
  EXPECT_EQ(errno, ESRCH) << "no process";

  // The process is looked up before any permission is checked: a zombie is
  // gone to a caller in a sandbox too.
  Sleeper ended;
  ended.Kill();
  proc_pidinfo_stand_in_sandbox(1);
  EXPECT_FALSE(StartOfProcess(ended.pid()));
  EXPECT_EQ(errno, ESRCH) << "a zombie, asked from a sandbox";
  EXPECT_FALSE(StartOfProcess(live.pid()));
  EXPECT_EQ(errno, EPERM) << "a caller in a sandbox";
  EXPECT_TRUE(StartOfProcess(getpid())) << "its own process";
  proc_pidinfo_stand_in_sandbox(0);
  EXPECT_TRUE(StartOfProcess(live.pid()));

  // Another user's process, asked by a caller that is not root: in a child
  // that gives up root first when the test runs as root.
  const pid_t asker = fork();
  if (asker == 0) {
    if (geteuid() == 0 && setuid(65534) != 0) _exit(2);
    const bool refused = !StartOfProcess(1) && errno == EPERM;
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  waitpid(asker, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "process 1 as a user that is not its own: EPERM";
}

}  // namespace
