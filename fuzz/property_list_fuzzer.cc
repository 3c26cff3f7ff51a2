// The property-list reader on arbitrary bytes of up to 1 MiB, XML or binary,
// asked for keys as appwarden asks. It must never crash or hang, and no input
// may cost much: each is read within MaxSteps of the reader's own steps (the
// bytes and integers it looks at, counted by the reader in this build: a count
// that the machine's load does not move), within MaxMilliseconds of CPU time,
// a bound far above any sound read that only what the steps do not see
// (expat's own work) could reach, and with at most a small multiple of its
// size in heap, or the target aborts, which libFuzzer records as a crash with
// the input (and `make fuzz` fails). A list it accepts carries only what JSON
// can: keys and strings of valid UTF-8 and finite numbers, with unsigned
// integers only past the signed range.
#include <sanitizer/allocator_interface.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "check.h"
#include "platform/linux/property_list.h"
#include "platform/read_steps.h"
#include "reference_utf8.h"

namespace {

// The reader takes files of at most this size; larger ones never reach the
// parser.
constexpr std::size_t kMaxBytes = 1 << 20;

// The steps a read may take: a few passes over each byte (the walk of a
// binary list claims, checks and reads each object once; the XML reader looks
// at each value's text once after expat), with room for the integers of the
// trailer and the offset table. The costliest lists known take three a byte. A
// reader that looks at one object again for each reference or key that names it
// takes hundreds of times more.
std::uint64_t MaxSteps(std::size_t size) { return 8 * size + 4096; }

// The CPU time a read may take: 500 ms, and 500 ms more for every MiB, so 1 s
// at most. In this build, sanitizers and the fuzzer's coverage counters slow
// the reader several times (the costliest lists known take 20 to 30 ms here
// on a quiet machine, 85 ms on a busy one, and under 7 ms in the release
// build): the bound leaves more than ten times that, while a read that grows
// faster than its input takes seconds at 1 MiB.
double MaxMilliseconds(std::size_t size) {
  return 500 + 500 * static_cast<double>(size) / (1 << 20);
}

// The heap a read may take beyond what was in use before it: a few copies of
// the list, and what expat may take.
std::size_t MemoryBound(std::size_t size) { return 8 * size + (2 << 20); }

constexpr std::string_view kKeys[] = {"CFBundleIdentifier", "CFBundleVersion",
                                      "k"};

// The most heap in use during a read, kept by the allocator's malloc hook
// while `measuring` is set.
bool measuring = false;
std::size_t peak_in_use = 0;

void OnMalloc(const volatile void*, std::size_t size) {
  if (!measuring) return;
  // The block may not be counted yet when the hook runs: it is added.
  peak_in_use =
      std::max(peak_in_use, __sanitizer_get_current_allocated_bytes() + size);
}
void OnFree(const volatile void*) {}

double ThreadCpuMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 +
         static_cast<double>(now.tv_nsec) / 1e6;
}

struct Read {
  std::optional<appwarden::platform::PropertyList> list;
  std::uint64_t steps;
  double milliseconds;
  std::size_t heap;  // the most taken beyond what was in use before
};

Read ReadList(std::string_view bytes) {
  const std::size_t before = __sanitizer_get_current_allocated_bytes();
  peak_in_use = before;
  measuring = true;
  const std::uint64_t steps_before = appwarden::platform::read_steps;
  const double start = ThreadCpuMilliseconds();
  Read read{appwarden::platform::linux_layer::ParsePropertyList(bytes, kKeys),
            0, 0, 0};
  read.milliseconds = ThreadCpuMilliseconds() - start;
  read.steps = appwarden::platform::read_steps - steps_before;
  measuring = false;
  read.heap = peak_in_use - before;
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size > kMaxBytes) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Read read = ReadList(bytes);
  if (read.steps > MaxSteps(size)) {
    std::fprintf(stderr, "read %zu bytes in %llu steps\n", size,
                 static_cast<unsigned long long>(read.steps));
  }
  FUZZ_CHECK(read.steps <= MaxSteps(size));
  // A read that ran long is tried once more, so that a moment of load on the
  // machine is not taken for a slow input.
  if (read.milliseconds > MaxMilliseconds(size)) {
    read.milliseconds =
        std::min(read.milliseconds, ReadList(bytes).milliseconds);
  }
  if (read.milliseconds > MaxMilliseconds(size)) {
    std::fprintf(stderr, "read %zu bytes in %.1f ms of CPU\n", size,
                 read.milliseconds);
  }
  FUZZ_CHECK(read.milliseconds <= MaxMilliseconds(size));
  if (read.heap > MemoryBound(size)) {
    std::fprintf(stderr, "took %zu bytes of heap for %zu bytes\n", read.heap,
                 size);
  }
  FUZZ_CHECK(read.heap <= MemoryBound(size));
  if (!read.list) return 0;
  for (const auto& [key, value] : *read.list) {
    FUZZ_CHECK(fuzzing::ReferenceIsValidUtf8(key));
    if (const auto* text = std::get_if<std::string>(&value)) {
      FUZZ_CHECK(fuzzing::ReferenceIsValidUtf8(*text));
    }
    if (const auto* number = std::get_if<double>(&value)) {
      FUZZ_CHECK(std::isfinite(*number));
    }
    // Integers that fit the signed range come out signed.
    if (const auto* number = std::get_if<std::uint64_t>(&value)) {
      FUZZ_CHECK(*number > static_cast<std::uint64_t>(INT64_MAX));
    }
  }
  return 0;
}
