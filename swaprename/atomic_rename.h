// The one system call of swaprename: an atomic rename between two entries of
// the working directory, either exchanging them or taking a name that must be
// free.
#ifndef SWAPRENAME_ATOMIC_RENAME_H_
#define SWAPRENAME_ATOMIC_RENAME_H_

enum class RenameMode {
  kExchange,   // Both entries must exist; they trade names in one step.
  kExclusive,  // The source takes the target name, which must not exist yet.
};

// Renames `source` to `target`, both relative to the working directory, in one
// atomic step of the file system. Returns 0 on success and -1 with errno set on
// failure; on failure both entries are as they were. EEXIST and ENOENT mean
// that an entry that must be free exists, or one that must exist does not.
int AtomicRename(const char* source, const char* target, RenameMode mode);

#endif  // SWAPRENAME_ATOMIC_RENAME_H_
