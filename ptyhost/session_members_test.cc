// Where a process stands on its way out, as the teardown asks after SIGKILL:
// real processes held in each state, one table for both layers (built over
// Linux's /proc here, and over the stand-ins of macOS's libproc and process
// table as "macos_pieces.").
#include "session_members.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ptyhost {

void PrintTo(KilledState state, std::ostream* out) {
  *out << (state == KilledState::kGone       ? "gone"
           : state == KilledState::kRunnable ? "runnable"
                                             : "waiting");
}

namespace {

using namespace std::chrono_literals;

struct ProcStat {
  char state = 0;  // 0 when there is no such process
  pid_t session = -1;
};

// The state and the session of /proc/PID/stat.
ProcStat ReadProcStat(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(file, stat);
  const size_t name_end = stat.rfind(')');
  ProcStat fields;
  if (name_end == std::string::npos) return fields;
  std::istringstream after(stat.substr(name_end + 1));
  pid_t parent, group;
  after >> fields.state >> parent >> group >> fields.session;
  return fields;
}

char ProcState(pid_t pid) { return ReadProcStat(pid).state; }

// Whether process `pid` comes to be in state `state` in session `session`.
bool Reaches(pid_t pid, char state, pid_t session) {
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(5ms)) {
    const ProcStat stat = ReadProcStat(pid);
    if (stat.state == state && stat.session == session) return true;
  }
  return false;
}

[[noreturn]] void Spin() {
  // The empty statement with a side effect keeps the loop from being dropped.
  for (;;) asm volatile("");
}

void* SpinningThread(void*) { Spin(); }

// What the process of a case does in a session of its own.
enum class Behaviour {
  kSpins,
  kSleeps,
  kStops,
  kSleepsWhileAThreadSpins,
  kExits,
  kLeavesAnEndedChild,
};

// Starts a process that leads a new session and behaves as told.
pid_t StartInSessionOfItsOwn(Behaviour behaviour) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();
  switch (behaviour) {
    case Behaviour::kSpins:
      Spin();
    case Behaviour::kSleeps:
      break;
    case Behaviour::kStops:
      raise(SIGSTOP);
      break;
    case Behaviour::kSleepsWhileAThreadSpins: {
      pthread_t thread;
      pthread_create(&thread, nullptr, SpinningThread, nullptr);
      break;
    }
    case Behaviour::kExits:
      _exit(0);
    case Behaviour::kLeavesAnEndedChild:
      if (fork() == 0) _exit(0);
      break;
  }
  for (;;) pause();
}

// The child of `parent` (a single-threaded process), once it has one.
pid_t ChildOf(pid_t parent) {
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(5ms)) {
    std::ifstream file("/proc/" + std::to_string(parent) + "/task/" +
                       std::to_string(parent) + "/children");
    pid_t child = 0;
    if (file >> child) return child;
  }
  return -1;
}

// Whether process `pid` comes to have `count` threads.
bool HasThreads(pid_t pid, size_t count) {
  const std::filesystem::path threads =
      "/proc/" + std::to_string(pid) + "/task";
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(5ms)) {
    std::error_code error;
    size_t seen = 0;
    for (std::filesystem::directory_iterator entry(threads, error), end;
         !error && entry != end; entry.increment(error)) {
      ++seen;
    }
    if (seen == count) return true;
  }
  return false;
}

TEST(StateOfKilledTest, EachStateOnItsWayOut) {
  const struct {
    const char* name;
    Behaviour behaviour;
    // The state to wait for in the process that is asked about.
    char settled;
    // Asks about the ended child of the session's leader instead.
    bool ask_about_child;
    KilledState expected;
  } cases[] = {
      {"runs", Behaviour::kSpins, 'R', false, KilledState::kRunnable},
      {"sleeps", Behaviour::kSleeps, 'S', false, KilledState::kWaiting},
      {"stopped", Behaviour::kStops, 'T', false, KilledState::kWaiting},
      // The process's own line speaks only for its first thread.
      {"a second thread runs", Behaviour::kSleepsWhileAThreadSpins, 'S', false,
       KilledState::kRunnable},
      {"ended, waits for this process to reap it", Behaviour::kExits, 'Z',
       false, KilledState::kWaiting},
      {"ended as another's child", Behaviour::kLeavesAnEndedChild, 'Z', true,
       KilledState::kGone},
  };
  for (const auto& c : cases) {
    const pid_t leader = StartInSessionOfItsOwn(c.behaviour);
    ASSERT_GT(leader, 0) << c.name;
    const pid_t asked = c.ask_about_child ? ChildOf(leader) : leader;
    EXPECT_TRUE(Reaches(asked, c.settled, leader)) << c.name;
    if (c.behaviour == Behaviour::kSleepsWhileAThreadSpins) {
      EXPECT_TRUE(HasThreads(leader, 2)) << c.name;
    }
    EXPECT_EQ(StateOfKilled(asked, leader), c.expected) << c.name;
    // Out of the session asked about, a process no longer holds anyone up.
    if (c.expected != KilledState::kGone && ProcState(asked) != 'Z') {
      EXPECT_EQ(StateOfKilled(asked, getsid(0)), KilledState::kGone) << c.name;
    }
    kill(leader, SIGKILL);
    waitpid(leader, nullptr, 0);
    // An ended child of the leader comes to this process if it adopts
    // orphans (the teardown's tests make it do so).
    if (c.ask_about_child) waitpid(asked, nullptr, WNOHANG);
    EXPECT_EQ(StateOfKilled(leader, leader), KilledState::kGone)
        << c.name << ", once reaped";
  }
}

}  // namespace
}  // namespace ptyhost
