// A count of the steps a property-list reader takes, for the fuzzer, which
// bounds each input's cost by it: unlike time, the count does not move with
// the machine's load. Each step is a byte or an integer the reader looks at.
// Compiled in only where APPWARDEN_COUNT_READ_STEPS is defined (the fuzz
// build); elsewhere CountReadSteps costs nothing.
#ifndef APPWARDEN_PLATFORM_READ_STEPS_H_
#define APPWARDEN_PLATFORM_READ_STEPS_H_

#include <cstdint>

namespace appwarden::platform {

#ifdef APPWARDEN_COUNT_READ_STEPS
inline thread_local std::uint64_t read_steps = 0;
inline void CountReadSteps(std::uint64_t steps) { read_steps += steps; }
#else
inline void CountReadSteps(std::uint64_t) {}
#endif

}  // namespace appwarden::platform

#endif  // APPWARDEN_PLATFORM_READ_STEPS_H_
