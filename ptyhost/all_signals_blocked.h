// Every signal blocked while the child is being created, and the mask that
// ptyhost had restored afterwards, so that a signal that came meanwhile is
// handled then, once the child exists and can be torn down. The child
// inherits the mask with every signal blocked.
#ifndef PTYHOST_ALL_SIGNALS_BLOCKED_H_
#define PTYHOST_ALL_SIGNALS_BLOCKED_H_

#include <signal.h>

namespace ptyhost {

class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &original_);
  }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;
  ~AllSignalsBlocked() { sigprocmask(SIG_SETMASK, &original_, nullptr); }

 private:
  sigset_t original_;
};

}  // namespace ptyhost

#endif  // PTYHOST_ALL_SIGNALS_BLOCKED_H_
