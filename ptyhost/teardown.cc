// The teardown, step by step as Teardown::Run lists them.
#include "teardown.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace ptyhost {
namespace {

// The longest pause between two looks at the child's group in the grace
// period; the end of a child of ptyhost (SIGCHLD) cuts it short.
constexpr Milliseconds kGraceStep{50};
// The longest pause between two looks at the child in kOwnExitChance and at
// the killed processes in kKillConfirmation; the end of a child of ptyhost
// (SIGCHLD) cuts both short.
constexpr int kOwnExitStepMs = 10;
constexpr int kKillConfirmationStepMs = 5;

}  // namespace

int Teardown::Run(RelayEnd end) {
  // 0. A hang-up that the child's own last close brought: its exit follows.
  if (end == RelayEnd::kTerminalHungUp) AwaitOwnExit();
  const Clock::time_point deadline = Clock::now() + kGracePeriod;
  // 1. What a closing terminal does: SIGTERM to the child's group, SIGCONT so
  //    that a stopped process runs and acts on it, and SIGHUP to the members
  //    that ignore SIGTERM (an interactive shell does).
  child_.SignalGroup(SIGTERM);
  child_.SignalGroup(SIGCONT);
  HangUpIgnoringMembers();
  // 2. The grace period, in which the terminal's output is still relayed.
  GracePeriod(deadline);
  // 3. Whatever is left of the group and the session is killed, and awaited.
  //    The child is still unreaped, so their id cannot have passed to another
  //    process.
  child_.SignalGroup(SIGKILL);
  KillSession();
  // 4. The terminal closed, the child and every orphan reaped.
  master_.Close();
  return child_.Reap();
}

void Teardown::AwaitOwnExit() {
  const Clock::time_point deadline = Clock::now() + kOwnExitChance;
  for (;;) {
    child_.Watch();
    if (child_.exited()) return;
    const auto left =
        std::chrono::ceil<Milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    poll(nullptr, 0, static_cast<int>(std::min<int64_t>(left, kOwnExitStepMs)));
  }
}

void Teardown::GracePeriod(Clock::time_point deadline) {
  Clock::time_point last_hang_up = Clock::now();
  for (;;) {
    const bool drained = DrainTerminal(deadline);
    child_.Watch();
    if (drained && child_.exited() && GroupIsEmpty()) return;
    // A program that notes SIGHUP in its handler and only then blocks in a
    // read of the terminal would not hear it until the terminal hangs up,
    // which cannot happen while ptyhost holds the master: it hears the next
    // one.
    if (Clock::now() - last_hang_up >= kGraceStep) {
      HangUpIgnoringMembers();
      last_hang_up = Clock::now();
    }
    const auto left =
        std::chrono::ceil<Milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    pollfd master = {terminal_ended_ ? -1 : master_.get(), POLLIN, 0};
    poll(&master, 1,
         static_cast<int>(std::min<int64_t>(left, kGraceStep.count())));
  }
}

bool Teardown::DrainTerminal(Clock::time_point deadline) {
  if (const std::string unsent = output_.TakeUnsent(); !unsent.empty()) {
    output_.Write(unsent, Patience::Until(deadline));
  }
  while (!terminal_ended_ && Clock::now() < deadline) {
    const ssize_t count = read(master_.get(), buffer_.data(), buffer_.size());
    if (count > 0) {
      // Once the output has failed, the terminal is read all the same, so
      // that no program blocks on a full terminal.
      output_.Write(
          std::string_view(buffer_.data(), static_cast<size_t>(count)),
          Patience::Until(deadline));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) return true;
    // End of file or EIO: no process holds the terminal any more.
    terminal_ended_ = true;
  }
  return terminal_ended_;
}

bool Teardown::GroupIsEmpty() {
  bool empty = true;
  session_empty_ = true;
  for (const SessionMember& member : child_.Members()) {
    if (member.pid == child_.pid() || member.zombie) continue;
    session_empty_ = false;
    if (member.group == child_.pid()) empty = false;
  }
  return empty;
}

void Teardown::HangUpIgnoringMembers() {
  for (const SessionMember& member : child_.Members()) {
    if (member.group == child_.pid() && member.ignores_sigterm) {
      child_.Signal(member, SIGHUP);
    }
  }
}

void Teardown::KillSession() {
  // Nobody is left who could start a process in the session again.
  if (session_empty_) return;
  std::unordered_set<pid_t> seen;
  std::vector<pid_t> unfinished;
  // Once a round finds no running member that had not been killed before,
  // none can come: only a running member can start one, and a process that
  // SIGKILL awaits cannot fork. A listing of the session may take seconds on
  // a busy machine, so the time only bounds the rounds after the second.
  if (KillUnseenMembers(seen, unfinished)) {
    const Clock::time_point deadline = Clock::now() + kKillConfirmation;
    while (KillUnseenMembers(seen, unfinished) && Clock::now() < deadline) {
    }
  }
  AwaitKilled(unfinished);
}

void Teardown::AwaitKilled(std::vector<pid_t>& unfinished) {
  const Clock::time_point limit = Clock::now() + kKillConfirmationLimit;
  // On a busy machine the killed processes wait for a processor, and ptyhost
  // itself may not run for seconds: the stretch in which none of them can run
  // or ends is counted in looks, each after a pause of its own.
  constexpr int kStalledLooks =
      static_cast<int>(kKillConfirmation.count() / kKillConfirmationStepMs);
  int stalled_looks = 0;
  for (;;) {
    child_.ReapEndedOrphans();
    const size_t before = unfinished.size();
    bool runnable = false;
    std::erase_if(unfinished, [&](pid_t pid) {
      const KilledState state = child_.StateOfKilled(pid);
      runnable = runnable || state == KilledState::kRunnable;
      return state == KilledState::kGone;
    });
    if (unfinished.empty()) return;
    stalled_looks =
        runnable || unfinished.size() < before ? 0 : stalled_looks + 1;
    if (stalled_looks >= kStalledLooks || Clock::now() >= limit) return;
    poll(nullptr, 0, kKillConfirmationStepMs);
  }
}

bool Teardown::KillUnseenMembers(std::unordered_set<pid_t>& seen,
                                 std::vector<pid_t>& unfinished) {
  bool running = false;
  for (const SessionMember& member : child_.Members()) {
    if (member.pid == child_.pid() || !seen.insert(member.pid).second) {
      continue;
    }
    // A zombie as well: the process that it reports may still have threads
    // that run.
    const bool sent = child_.Signal(member, SIGKILL);
    if (sent || member.zombie) unfinished.push_back(member.pid);
    // One that cannot be killed (another user's) does not keep the rounds
    // going.
    if (sent && !member.zombie) running = true;
  }
  return running;
}

}  // namespace ptyhost
