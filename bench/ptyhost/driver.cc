// Times pseudo-terminal relays for bench/ptyhost/run.sh. Each mode runs the
// programs it compares side by side in one process, interleaved, and prints
// medians.
// - throughput FILE RUNS FLOOR PTYHOST: a raw child writing FILE, output
//   drained.
// - roundtrip COUNT FLOOR PTYHOST...: one typed byte until its echo comes
//   back.
// - paste RUNS PTYHOST...: 3 MiB typed as three data messages into an echoing
//   child against the same bytes written straight to a pseudo-terminal, and
//   the peak memory with it and with a line of nested arrays.
// - startup RUNS PROGRAM...: from spawn to the marker line.
// - stop RUNS PTYHOST...: from the stop line to ptyhost's exit, for three
//   kinds of child.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern char** environ;

#include "base64_encode.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::Base64;

// A raw terminal that echoes what it reads, after announcing itself with "R".
const char* const kEchoScript = "stty raw -echo; printf R; exec cat";

double Seconds(Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// The last part of a program's path, which names it in a report.
std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1,
                         static_cast<size_t>(fraction * values.size()))];
}

// The place of the `k`th program of `count` in round `round`: each round starts
// one program further on, so that no program always runs first or right after
// the same other (a place in the round moves a median by as much as 20 %).
size_t InRound(int round, size_t k, size_t count) {
  return (static_cast<size_t>(round) + k) % count;
}

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "driver: %s: %s\n", what, strerror(errno));
  exit(1);
}

// A spawned program with pipes for the standard streams that the caller asks
// for.
struct Child {
  pid_t pid = -1;
  int input = -1;   // write end of its standard input
  int output = -1;  // read end of its standard output
  int error = -1;   // read end of its standard error

  static Child Spawn(const std::vector<std::string>& argv, bool want_error) {
    int in[2], out[2], err[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) Fail("pipe");
    if (want_error && pipe2(err, O_CLOEXEC)) Fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The marker lines of sessions that are not timed to it would only clutter
    // the report.
    if (want_error) {
      posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> pointers;
    for (const std::string& argument : argv)
      pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, pointers[0], &actions, nullptr, pointers.data(),
                    environ) != 0) {
      Fail("spawn");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (want_error) close(err[1]);
    child.input = in[1];
    child.output = out[0];
    child.error = err[0];
    return child;
  }

  // Closes the pipes and reaps the child; returns its resource use.
  rusage Finish() {
    for (int* fd : {&input, &output, &error}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    rusage usage{};
    int status = 0;
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    return usage;
  }
};

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) Fail("write");
    done += static_cast<size_t>(count);
  }
}

// Reads from `fd` until the byte `wanted` has come.
void ReadUntil(int fd, char wanted) {
  char byte = 0;
  while (byte != wanted) {
    const ssize_t count = read(fd, &byte, 1);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) Fail("read until");
  }
}

std::string DataLine(const std::string& bytes) {
  return "{\"type\":\"data\",\"data\":\"" + Base64(bytes) + "\"}\n";
}

// One run of `argv` relaying FILE: seconds until its output ended, and whether
// the output was the file byte for byte.
std::pair<double, bool> RelayFile(const std::vector<std::string>& argv,
                                  const char* file_bytes, size_t file_size) {
  const Clock::time_point start = Clock::now();
  Child child = Child::Spawn(argv, false);
  static char buffer[1 << 18];
  size_t received = 0;
  bool same = true;
  for (;;) {
    const ssize_t count = read(child.output, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    const size_t n = static_cast<size_t>(count);
    if (received + n > file_size ||
        memcmp(buffer, file_bytes + received, n) != 0) {
      same = false;
    }
    received += n;
  }
  const double seconds = Seconds(Clock::now() - start);
  child.Finish();
  return {seconds, same && received == file_size};
}

int Throughput(const char* path, int runs, const std::string& floor,
               const std::string& ptyhost) {
  const int fd = open(path, O_RDONLY);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) Fail("open file");
  const size_t size = static_cast<size_t>(info.st_size);
  const char* bytes = static_cast<const char*>(
      mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
  if (bytes == MAP_FAILED) Fail("mmap");
  const std::string command = std::string("stty raw; exec cat ") + path;
  const struct {
    const char* name;
    std::vector<std::string> argv;
  } programs[] = {
      {"floor", {floor, "/bin/sh", "-c", command}},
      {"ptyhost", {ptyhost, "/bin/sh", "-c", command}},
      {"script", {"/usr/bin/script", "-qfec", command, "/dev/null"}},
  };
  std::vector<double> rates[3];
  bool all_same = true;
  for (int run = 0; run < runs; ++run) {
    for (size_t k = 0; k < 3; ++k) {
      const size_t i = InRound(run, k, 3);
      const auto [seconds, same] = RelayFile(programs[i].argv, bytes, size);
      all_same = all_same && same;
      if (!same)
        fprintf(stderr, "driver: %s relayed different bytes\n",
                programs[i].name);
      rates[i].push_back(static_cast<double>(size) / seconds / (1 << 20));
    }
  }
  printf(
      "Throughput, %zu MiB from a raw child to a drained pipe, median of %d "
      "runs (MiB/s)\n",
      size >> 20, runs);
  const double floor_rate = Median(rates[0]);
  for (int i = 0; i < 3; ++i) {
    printf("  %-8s %8.1f  (%.2f x floor)\n", programs[i].name, Median(rates[i]),
           Median(rates[i]) / floor_rate);
  }
  printf("  ptyhost is %.2f x script; output %s\n",
         Median(rates[1]) / Median(rates[2]),
         all_same ? "identical to the file in every run" : "DIFFERED");
  return all_same ? 0 : 1;
}

// Times `count` keystrokes: `typed` written to `to`, then `from` read until
// the echoed "x" has come; appends each round trip's microseconds.
void TimeRoundTrips(int to, int from, const std::string& typed, int count,
                    std::vector<double>& microseconds) {
  for (int i = 0; i < count; ++i) {
    const Clock::time_point start = Clock::now();
    WriteAll(to, typed);
    ReadUntil(from, 'x');
    microseconds.push_back(Seconds(Clock::now() - start) * 1e6);
  }
}

// Spawns `argv` and reads its output until the echoing child's "R" (ready).
Child SpawnReadyRelay(const std::vector<std::string>& argv) {
  Child relay = Child::Spawn(argv, false);
  ReadUntil(relay.output, 'R');
  return relay;
}

int RoundTrip(int count, const std::string& floor,
              const std::vector<std::string>& ptyhosts) {
  // The floor: this process owns the terminal and writes and reads the master
  // directly.
  winsize size = {28, 100, 0, 0};
  int master = -1;
  const pid_t direct_child = forkpty(&master, nullptr, nullptr, &size);
  if (direct_child < 0) Fail("forkpty");
  if (direct_child == 0) {
    execl("/bin/sh", "sh", "-c", kEchoScript, static_cast<char*>(nullptr));
    _exit(127);
  }
  ReadUntil(master, 'R');
  // The floor relay and script relay their standard input as raw bytes, which
  // shows the cost of any relay: two more processes to wake per keystroke.
  // Each ptyhost (builds to compare) gets a data line; a relay that is not a
  // ptyhost is ended by SIGTERM, a ptyhost by its stop line.
  struct Relay {
    std::string name;
    std::string typed;
    bool is_ptyhost;
    Child child;
  };
  std::vector<Relay> relays;
  relays.push_back({"floor relay (raw)", "x", false,
                    SpawnReadyRelay({floor, "/bin/sh", "-c", kEchoScript})});
  for (const std::string& ptyhost : ptyhosts) {
    relays.push_back(
        {BaseName(ptyhost), DataLine("x"), true,
         SpawnReadyRelay({ptyhost, "/bin/sh", "-c", kEchoScript})});
  }
  relays.push_back({"script (raw bytes)", "x", false,
                    SpawnReadyRelay({"/usr/bin/script", "-qfec", kEchoScript,
                                     "/dev/null"})});

  std::vector<double> direct_us;
  std::vector<std::vector<double>> relay_us(relays.size());
  constexpr int kBlock = 500;
  // Place 0 of each round is the direct terminal.
  const size_t places = relays.size() + 1;
  for (int done = 0, round = 0; done < count; done += kBlock, ++round) {
    for (size_t k = 0; k < places; ++k) {
      const size_t place = InRound(round, k, places);
      if (place == 0) {
        TimeRoundTrips(master, master, "x", kBlock, direct_us);
        continue;
      }
      const Relay& relay = relays[place - 1];
      TimeRoundTrips(relay.child.input, relay.child.output, relay.typed, kBlock,
                     relay_us[place - 1]);
    }
  }
  for (Relay& relay : relays) {
    if (relay.is_ptyhost) {
      WriteAll(relay.child.input, "{\"type\":\"stop\"}\n");
    } else {
      kill(relay.child.pid, SIGTERM);
    }
    relay.child.Finish();
  }
  close(master);
  kill(direct_child, SIGKILL);
  waitpid(direct_child, nullptr, 0);

  printf(
      "Keystroke round trip, %zu each, interleaved in blocks of %d "
      "(microseconds)\n",
      direct_us.size(), kBlock);
  printf("  %-20s median %7.1f   p99 %7.1f\n", "floor (direct)",
         Median(direct_us), Percentile(direct_us, 0.99));
  for (size_t r = 0; r < relays.size(); ++r) {
    printf(
        "  %-20s median %7.1f   p99 %7.1f   (%.2f x floor median, %.2f x "
        "p99)\n",
        relays[r].name.c_str(), Median(relay_us[r]),
        Percentile(relay_us[r], 0.99), Median(relay_us[r]) / Median(direct_us),
        Percentile(relay_us[r], 0.99) / Percentile(direct_us, 0.99));
  }
  return 0;
}

// Writes `input` to `to` while reading from `from` until `expected_size`
// bytes have come back; returns what came. Both are switched to non-blocking
// writes for the time of the call.
std::string PumpUntilEchoed(int to, int from, const std::string& input,
                            size_t expected_size) {
  const int flags = fcntl(to, F_GETFL);
  fcntl(to, F_SETFL, flags | O_NONBLOCK);
  std::string echoed;
  echoed.reserve(expected_size);
  size_t written = 0;
  static char buffer[1 << 16];
  while (echoed.size() < expected_size) {
    pollfd fds[2] = {{from, POLLIN, 0},
                     {written < input.size() ? to : -1, POLLOUT, 0}};
    if (poll(fds, 2, 10000) <= 0) Fail("paste stalled");
    if (fds[0].revents) {
      const ssize_t count = read(from, buffer, sizeof buffer);
      if (count <= 0) Fail("paste output");
      echoed.append(buffer, static_cast<size_t>(count));
    }
    if (fds[1].revents) {
      const ssize_t count =
          write(to, input.data() + written, input.size() - written);
      if (count > 0) written += static_cast<size_t>(count);
    }
  }
  fcntl(to, F_SETFL, flags);
  return echoed;
}

// One paste of `bytes` written straight to the master of a pseudo-terminal
// whose child echoes them: the floor. Milliseconds until all came back.
double DirectPaste(const std::string& bytes, bool& same) {
  winsize size = {28, 100, 0, 0};
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) Fail("forkpty");
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", kEchoScript, static_cast<char*>(nullptr));
    _exit(127);
  }
  ReadUntil(master, 'R');
  const Clock::time_point start = Clock::now();
  const std::string echoed =
      PumpUntilEchoed(master, master, bytes, bytes.size());
  const double milliseconds = Seconds(Clock::now() - start) * 1e3;
  same = same && echoed == bytes;
  close(master);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return milliseconds;
}

// The peak resident memory of the running process `pid`, in KiB. (The
// resource use that wait4 reports would count this driver's memory too: a
// spawned process keeps the peak of the memory it had before its exec.)
long PeakKib(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE* status = fopen(path.c_str(), "r");
  if (status == nullptr) Fail("open status");
  char line[256];
  long kib = 0;
  while (fgets(line, sizeof line, status) != nullptr) {
    if (sscanf(line, "VmHWM: %ld", &kib) == 1) break;
  }
  fclose(status);
  return kib;
}

// The same paste through `ptyhost` as data lines prepared beforehand.
double PtyhostPaste(const std::string& ptyhost, const std::string& lines,
                    const std::string& bytes, bool& same, long& peak_kib) {
  Child session = Child::Spawn({ptyhost, "/bin/sh", "-c", kEchoScript}, false);
  ReadUntil(session.output, 'R');
  const Clock::time_point start = Clock::now();
  const std::string echoed =
      PumpUntilEchoed(session.input, session.output, lines, bytes.size());
  const double milliseconds = Seconds(Clock::now() - start) * 1e3;
  same = same && echoed == bytes;
  peak_kib = std::max(peak_kib, PeakKib(session.pid));
  WriteAll(session.input, "{\"type\":\"stop\"}\n");
  session.Finish();
  return milliseconds;
}

int Paste(int runs, const std::vector<std::string>& programs) {
  // Three data messages of 1 MiB, the largest that one may carry.
  constexpr int kLines = 3;
  std::mt19937 generator(7);
  std::string bytes(kLines << 20, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  std::string lines;
  for (int i = 0; i < kLines; ++i) {
    lines += DataLine(bytes.substr(static_cast<size_t>(i) << 20, 1 << 20));
  }
  std::vector<double> direct_ms;
  std::vector<std::vector<double>> program_ms(programs.size());
  std::vector<long> peak_kib(programs.size(), 0);
  bool all_same = true;
  // Place 0 of each round is the direct paste.
  for (int run = 0; run < runs; ++run) {
    for (size_t k = 0; k <= programs.size(); ++k) {
      const size_t place = InRound(run, k, programs.size() + 1);
      if (place == 0) {
        direct_ms.push_back(DirectPaste(bytes, all_same));
        continue;
      }
      const size_t i = place - 1;
      program_ms[i].push_back(
          PtyhostPaste(programs[i], lines, bytes, all_same, peak_kib[i]));
    }
  }
  printf(
      "Paste, %d MiB of raw bytes into an echoing child until all came back, "
      "median of %d alternating runs (milliseconds)\n",
      kLines, runs);
  printf("  %-28s %8.1f\n", "floor (direct to the master)", Median(direct_ms));
  for (size_t i = 0; i < programs.size(); ++i) {
    printf("  %-28s %8.1f  (%.2f x floor; goal 1.5)  peak memory %.1f MiB\n",
           programs[i].c_str(), Median(program_ms[i]),
           Median(program_ms[i]) / Median(direct_ms),
           static_cast<double>(peak_kib[i]) / 1024);
  }
  printf("  echo %s (memory goal under 16 MiB)\n",
         all_same ? "identical in every run" : "DIFFERED");

  // A line of 1,000,000 nested arrays, which ends the session. The child
  // outlives the stop signal for the grace period and says "T" when it comes,
  // so that ptyhost's peak can be read while it still runs.
  const std::string nested =
      std::string(1000000, '[') + std::string(1000000, ']') + "\n";
  Child session = Child::Spawn(
      {programs[0], "/bin/sh", "-c",
       "trap 'printf T' TERM; printf R; while :; do sleep 1; done"},
      false);
  ReadUntil(session.output, 'R');
  WriteAll(session.input, nested);
  ReadUntil(session.output, 'T');
  const long nested_peak_kib = PeakKib(session.pid);
  session.Finish();
  printf(
      "  peak memory of ptyhost with a 2 MB line of nested arrays: %.1f MiB\n",
      static_cast<double>(nested_peak_kib) / 1024);
  return all_same ? 0 : 1;
}

// Reads from `fd` until `text` has come.
void ReadUntilText(int fd, const std::string& text) {
  std::string seen;
  char buffer[4096];
  while (seen.find(text) == std::string::npos) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) Fail("read until text");
    seen.append(buffer, static_cast<size_t>(count));
  }
}

// Milliseconds from the stop line to the exit of `ptyhost` running `argv`,
// once the session shows "RR" (after typing `typed`, when not empty).
double StopToExit(const std::string& ptyhost, std::vector<std::string> argv,
                  const std::string& typed) {
  argv.insert(argv.begin(), ptyhost);
  Child session = Child::Spawn(argv, false);
  if (!typed.empty()) WriteAll(session.input, DataLine(typed));
  ReadUntilText(session.output, "RR");
  const Clock::time_point start = Clock::now();
  WriteAll(session.input, "{\"type\":\"stop\"}\n");
  int status = 0;
  while (waitpid(session.pid, &status, 0) < 0 && errno == EINTR) {
  }
  const double milliseconds = Seconds(Clock::now() - start) * 1e3;
  for (int fd : {session.input, session.output}) close(fd);
  return milliseconds;
}

int StopTimes(int runs, const std::vector<std::string>& programs) {
  const struct {
    const char* name;
    std::vector<std::string> argv;
    std::string typed;
  } children[] = {
      {"sh -c 'sleep 100'", {"/bin/sh", "-c", "printf R''R; sleep 100"}, ""},
      {"sh with a background job",
       {"/bin/sh", "-c", "sleep 100 & printf R''R; sleep 100"},
       ""},
      {"bash -i with a job",
       {"/bin/bash", "--norc", "--noprofile", "-i"},
       "sleep 100 &\nprintf R''R\n"},
  };
  constexpr size_t kChildren = std::size(children);
  std::vector<std::vector<double>> times(programs.size() * kChildren);
  for (int run = 0; run < runs; ++run) {
    for (size_t k = 0; k < programs.size(); ++k) {
      const size_t p = InRound(run, k, programs.size());
      for (size_t c = 0; c < kChildren; ++c) {
        times[p * kChildren + c].push_back(
            StopToExit(programs[p], children[c].argv, children[c].typed));
      }
    }
  }
  printf(
      "Stop line to ptyhost's exit, median of %d runs, interleaved "
      "(milliseconds; goal under 100)\n",
      runs);
  for (size_t p = 0; p < programs.size(); ++p) {
    const double plain = Median(times[p * kChildren]);
    for (size_t c = 0; c < kChildren; ++c) {
      const std::vector<double>& these = times[p * kChildren + c];
      const std::string name = programs[p].substr(programs[p].rfind('/') + 1);
      printf("  %-12s %-26s %8.1f   max %8.1f   (%.2f x %s)\n", name.c_str(),
             children[c].name, Median(these),
             *std::max_element(these.begin(), these.end()),
             Median(these) / plain, children[0].name);
    }
  }
  return 0;
}

int Startup(int runs, const std::vector<std::string>& programs) {
  // A program that ends at once, and one that computes for its first
  // milliseconds, as a shell reading its start-up files does: a relay whose
  // marker waits for the child shares a processor with it meanwhile.
  const struct {
    const char* name;
    std::vector<std::string> argv;
  } children[] = {
      {"/bin/true", {"/bin/true"}},
      {"sh counting to 5000",
       {"/bin/sh", "-c", "i=0; while [ $i -lt 5000 ]; do i=$((i+1)); done"}},
  };
  for (const auto& child_program : children) {
    std::vector<std::vector<double>> times(programs.size());
    for (int run = 0; run < runs; ++run) {
      for (size_t k = 0; k < programs.size(); ++k) {
        const size_t i = InRound(run, k, programs.size());
        std::vector<std::string> argv = child_program.argv;
        argv.insert(argv.begin(), programs[i]);
        const Clock::time_point start = Clock::now();
        Child child = Child::Spawn(argv, true);
        ReadUntil(child.error, '\n');
        times[i].push_back(Seconds(Clock::now() - start) * 1e6);
        child.Finish();
      }
    }
    printf(
        "Start-up of %s, from spawn to the marker line, median of %d runs "
        "(microseconds)\n",
        child_program.name, runs);
    for (size_t i = 0; i < programs.size(); ++i) {
      printf("  %-16s %8.1f  (%.2f x %s)\n", BaseName(programs[i]).c_str(),
             Median(times[i]), Median(times[i]) / Median(times[0]),
             BaseName(programs[0]).c_str());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "throughput" && argc == 6)
    return Throughput(argv[2], atoi(argv[3]), argv[4], argv[5]);
  if (mode == "roundtrip" && argc >= 5) {
    return RoundTrip(atoi(argv[2]), argv[3],
                     std::vector<std::string>(argv + 4, argv + argc));
  }
  if (mode == "paste" && argc >= 4) {
    return Paste(atoi(argv[2]),
                 std::vector<std::string>(argv + 3, argv + argc));
  }
  if (mode == "stop" && argc >= 4) {
    return StopTimes(atoi(argv[2]),
                     std::vector<std::string>(argv + 3, argv + argc));
  }
  if (mode == "startup" && argc >= 4) {
    return Startup(atoi(argv[2]),
                   std::vector<std::string>(argv + 3, argv + argc));
  }
  fprintf(stderr,
          "usage: driver throughput FILE RUNS FLOOR PTYHOST | roundtrip COUNT "
          "FLOOR PTYHOST... |"
          " paste RUNS PTYHOST... | startup RUNS PROGRAM... | stop RUNS "
          "PTYHOST...\n");
  return 2;
}
