/* The two declarations of macOS's <util.h> that ptyhost and its tests use,
 * forkpty and openpty, for compile checks
 * with a toolchain whose macOS headers lack <util.h>. Written from Apple's
 * manual page forkpty(3) (OPENPTY(3), BSD Library Functions Manual, "#include
 * <util.h>"); the symbol is in libSystem. Never used by a build on a Mac, which
 * has the real header. */
#ifndef HOSTUTILS_CHECK_MACOS_UTIL_H_
#define HOSTUTILS_CHECK_MACOS_UTIL_H_

#include <sys/types.h>

struct termios;
struct winsize;

#ifdef __cplusplus
extern "C" {
#endif

pid_t forkpty(int *amaster, char *name, struct termios *termp,
              struct winsize *winp);
int openpty(int *amaster, int *aslave, char *name, struct termios *termp,
            struct winsize *winp);

#ifdef __cplusplus
}
#endif

#endif
