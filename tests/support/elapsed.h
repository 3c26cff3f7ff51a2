// Seconds elapsed on the monotonic clock, for the generous time bounds of
// tests.
#ifndef TESTS_SUPPORT_ELAPSED_H_
#define TESTS_SUPPORT_ELAPSED_H_

#include <chrono>

namespace testing_support {

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_ELAPSED_H_
