// What the control channel does to the session's pseudo-terminal and child:
// type bytes, change the window size, signal the child's process group. The
// session implements it on the real master; tests and fuzzers implement it as a
// recorder.
#ifndef PTYHOST_TERMINAL_H_
#define PTYHOST_TERMINAL_H_

#include <cstdint>
#include <string_view>

namespace ptyhost {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Writes all of `bytes` to the terminal as if typed. Returns false when the
  // write failed or was given up because the session is stopping.
  virtual bool WriteInput(std::string_view bytes) = 0;

  // Makes the terminal's window `rows` by `columns`, with no pixel sizes.
  // Failures are ignored.
  virtual void ApplyWindowSize(uint16_t rows, uint16_t columns) = 0;

  // Sends `signal_number` to the child's process group. Failures are ignored.
  virtual void SignalChildGroup(int signal_number) = 0;
};

}  // namespace ptyhost

#endif  // PTYHOST_TERMINAL_H_
