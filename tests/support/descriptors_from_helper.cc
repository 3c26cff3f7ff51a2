// SCM_RIGHTS over a socket pair, from a forked helper.
#include "descriptors_from_helper.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testing_support {
namespace {

// More than any caller needs.
constexpr size_t kMostDescriptors = 4;

// One byte of data with room beside it for up to kMostDescriptors
// descriptors, as both ends of the socket pair use it.
struct DescriptorMessage {
  DescriptorMessage() {
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
  }
  // The header holds pointers to this object's own byte, iovec and control buffer, so a copy would
  // still point into the original.
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;

  char byte = 0;
  iovec data = {&byte, 1};
  alignas(
      cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostDescriptors)] = {};
  msghdr header{};
};

bool SendDescriptors(int socket, const std::vector<int>& fds) {
  if (fds.empty() || fds.size() > kMostDescriptors) return false;
  // The constructor offers room for four descriptors; a sender has to narrow that to the ones it
  // really passes.
  DescriptorMessage message;
  // The two fields are size_t on Linux and socklen_t on macOS.
  message.header.msg_controllen =
      static_cast<decltype(message.header.msg_controllen)>(
          CMSG_SPACE(sizeof(int) * fds.size()));
  cmsghdr* header = CMSG_FIRSTHDR(&message.header);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  // Unlike the space above, this length leaves out trailing padding, so the receiver can work out
  // the exact count: three 4-byte descriptors add 12 bytes to CMSG_LEN(0), and 12 / 4 gives 3
  // again.
  header->cmsg_len = static_cast<decltype(header->cmsg_len)>(
      CMSG_LEN(sizeof(int) * fds.size()));
  memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
  return sendmsg(socket, &message.header, 0) == 1;
}

std::vector<int> ReceiveDescriptors(int socket) {
  DescriptorMessage message;
  ssize_t received;
  do {
    received = recvmsg(socket, &message.header, 0);
  } while (received < 0 && errno == EINTR);
  std::vector<int> fds;
  cmsghdr* header = CMSG_FIRSTHDR(&message.header);
  // Zero bytes mean that the helper ended without sending anything.
  if (received != 1 || header == nullptr || header->cmsg_type != SCM_RIGHTS) {
    return fds;
  }
  fds.resize((header->cmsg_len - CMSG_LEN(0)) / sizeof(int));
  memcpy(fds.data(), CMSG_DATA(header), sizeof(int) * fds.size());
  // Close-on-exec belongs to a descriptor, not to the open file, so it does not travel with the
  // message.
  for (int fd : fds) fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fds;
}

}  // namespace

std::vector<int> DescriptorsFromHelper(
    const std::function<bool(std::vector<int>&)>& open_them) {
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) return {};
  const pid_t helper = fork();
  if (helper == 0) {
    close(sockets[0]);
    std::vector<int> fds;
    fds.reserve(kMostDescriptors);
    // _exit keeps the helper from running the test process's exit handlers or flushing its copied
    // stdio buffers.
    _exit(open_them(fds) && SendDescriptors(sockets[1], fds) ? 0 : 1);
  }
  // Without this close, a helper that fails would leave recvmsg waiting forever, as the parent's
  // own copy would hold off the end of file.
  close(sockets[1]);
  std::vector<int> fds;
  if (helper > 0) fds = ReceiveDescriptors(sockets[0]);
  close(sockets[0]);
  if (helper > 0) {
    int status = 0;
    while (waitpid(helper, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return fds;
}

}  // namespace testing_support
