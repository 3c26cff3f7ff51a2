// Waiting for descriptors on Linux: poll watches every kind of descriptor.
#include "descriptor_wait.h"

namespace ptyhost {

int WaitForDescriptors(pollfd* entries, nfds_t count, int timeout_ms) {
  return poll(entries, count, timeout_ms);
}

}  // namespace ptyhost
