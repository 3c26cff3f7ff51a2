// The three standard descriptors, kept taken for the whole run. A standard
// stream that is closed when ptyhost starts would otherwise be handed to the
// pseudo-terminal's master: the terminal's output would be read back as
// control lines, relayed output typed into the terminal again, and the marker
// line typed into the child as if by the user.
#ifndef PTYHOST_STANDARD_STREAMS_H_
#define PTYHOST_STANDARD_STREAMS_H_

namespace ptyhost {

// Opens /dev/null, read-only, on each of descriptors 0, 1 and 2 that is
// closed. Read-only keeps the meaning of the closed stream: standard input
// reads as its end, and writes to standard output or error fail with EBADF.
// Returns false when a closed descriptor could not be filled.
bool ReserveStandardDescriptors();

}  // namespace ptyhost

#endif  // PTYHOST_STANDARD_STREAMS_H_
