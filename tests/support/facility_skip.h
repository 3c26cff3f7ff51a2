// Tests that need a facility some machines lack (a private namespace, a devpts
// instance, root) skip themselves where it is missing. In CI (CI=true) a skip
// would let the suite pass without running them, so there it fails instead.
#ifndef TESTS_SUPPORT_FACILITY_SKIP_H_
#define TESTS_SUPPORT_FACILITY_SKIP_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace testing_support {

// True when the environment says this run is CI's (CI=true), where every test
// must run.
inline bool EveryTestMustRun() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace testing_support

// Ends the current test because `facility` is missing here: a skip on a
// developer's machine, a failure in CI.
#define SKIP_WITHOUT_FACILITY(facility)                            \
  do {                                                             \
    if (::testing_support::EveryTestMustRun()) {                   \
      GTEST_FAIL() << "missing " << facility                       \
                   << ", and in CI (CI=true) every test must run"; \
    }                                                              \
    GTEST_SKIP() << "missing " << facility;                        \
  } while (false)

#endif  // TESTS_SUPPORT_FACILITY_SKIP_H_
