/* The least an inspection must do, as a static C program: list /proc, keep the
   caller's processes, read their executable links, stat the Info.plist of the
   bundle given as the first argument, and write one line. appwarden's start-up
   and per-process work are measured against it. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const uid_t user = getuid();
  DIR* proc = opendir("/proc");
  if (proc == NULL) return 1;
  int in_bundles = 0;
  struct dirent* entry;
  while ((entry = readdir(proc)) != NULL) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    struct stat status;
    if (fstatat(dirfd(proc), entry->d_name, &status, 0) != 0 ||
        status.st_uid != user) {
      continue;
    }
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "%s/exe", entry->d_name);
    const ssize_t length =
        readlinkat(dirfd(proc), link, target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    if (strstr(target, ".app/Contents/MacOS/") != NULL) ++in_bundles;
  }
  closedir(proc);
  char plist[4096];
  struct stat status;
  snprintf(plist, sizeof plist, "%s/Contents/Info.plist",
           argc > 1 ? argv[1] : ".");
  const int installed = stat(plist, &status) == 0;
  char line[128];
  const int size =
      snprintf(line, sizeof line, "{\"installed\":%s,\"running\":%d}\n",
               installed ? "true" : "false", in_bundles);
  return write(STDOUT_FILENO, line, (size_t)size) == size ? 0 : 1;
}
