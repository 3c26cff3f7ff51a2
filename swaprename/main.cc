// swaprename: atomically exchanges two entries of the working directory
// ("exchange"), or renames one onto a name that must not exist yet
// ("exclusive"). It reports by its exit status alone and writes nothing; it
// uses no part of the C++ library, so that it links fully static and starts as
// fast as a trivial program.
#include <errno.h>
#include <string.h>

#include "atomic_rename.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitUsage = 2;
constexpr int kExitRenameFailed = 3;
// An entry that must be free exists, or one that must exist does not.
constexpr int kExitEntryState = 4;

// A name is one path component of the working directory: not empty, not "." or
// "..", and free of slashes and backslashes. Anything else, hidden names
// included, is taken.
bool IsAcceptedName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  if (strcmp(name, ".") == 0) return false;
  if (strcmp(name, "..") == 0) return false;
  if (strchr(name, '/') != nullptr) return false;
  if (strchr(name, '\\') != nullptr) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return kExitUsage;
  const char* mode_word = argv[1];
  const char* source = argv[2];
  const char* target = argv[3];
  // The names are tested before the mode; both faults give the same status.
  if (!IsAcceptedName(source) || !IsAcceptedName(target)) return kExitUsage;

  RenameMode mode;
  if (strcmp(mode_word, "exchange") == 0) {
    mode = RenameMode::kExchange;
  } else if (strcmp(mode_word, "exclusive") == 0) {
    mode = RenameMode::kExclusive;
  } else {
    return kExitUsage;
  }

  if (AtomicRename(source, target, mode) == 0) return kExitDone;
  return (errno == EEXIST || errno == ENOENT) ? kExitEntryState
                                              : kExitRenameFailed;
}
