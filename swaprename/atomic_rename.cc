// Maps the atomic rename onto the platform's call: renameatx_np on macOS,
// renameat2 on Linux. This is the only place where swaprename depends on the
// operating system.
#include "atomic_rename.h"

#include <fcntl.h>
#include <stdio.h>

#if defined(__APPLE__)

int AtomicRename(const char* source, const char* target, RenameMode mode) {
  const unsigned int flag =
      mode == RenameMode::kExchange ? RENAME_SWAP : RENAME_EXCL;
  return renameatx_np(AT_FDCWD, source, AT_FDCWD, target, flag);
}

#else

#include <linux/fs.h>

int AtomicRename(const char* source, const char* target, RenameMode mode) {
  const unsigned int flag =
      mode == RenameMode::kExchange ? RENAME_EXCHANGE : RENAME_NOREPLACE;
  return renameat2(AT_FDCWD, source, AT_FDCWD, target, flag);
}

#endif
