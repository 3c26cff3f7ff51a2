// The one way a fuzz target reports a broken property: a message naming it on
// standard error, then abort(), which libFuzzer records as a crash with the
// input that caused it. Unlike assert(), it is never compiled out.
#ifndef FUZZ_CHECK_H_
#define FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                               \
  do {                                                                      \
    if (!(condition)) {                                                     \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
                   #condition);                                             \
      std::abort();                                                         \
    }                                                                       \
  } while (false)

#endif  // FUZZ_CHECK_H_
