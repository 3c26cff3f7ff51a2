// Descriptors opened by a short-lived helper process and handed back over a
// socket: for files that only another session or another namespace can open,
// such as /dev/tty for a terminal that the test does not control, or a
// terminal of a devpts instance of its own.
#ifndef TESTS_SUPPORT_DESCRIPTORS_FROM_HELPER_H_
#define TESTS_SUPPORT_DESCRIPTORS_FROM_HELPER_H_

#include <functional>
#include <vector>

namespace testing_support {

// Forks a helper that runs `open_them` (async-signal-safe calls only, as after
// any fork), which fills its argument with open descriptors and returns true;
// they are sent back, the helper exits and is reaped. Returns the received
// descriptors, close-on-exec, in the same order; empty when the helper failed.
std::vector<int> DescriptorsFromHelper(
    const std::function<bool(std::vector<int>&)>& open_them);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_DESCRIPTORS_FROM_HELPER_H_
