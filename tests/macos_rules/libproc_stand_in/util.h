/* macOS's <util.h>, which declares forkpty and openpty, for ptyhost's macOS
 * pieces built on Linux: glibc declares both in <pty.h>. */
#ifndef HOSTUTILS_MACOS_RULES_UTIL_H_
#define HOSTUTILS_MACOS_RULES_UTIL_H_

#include <pty.h>

#endif
