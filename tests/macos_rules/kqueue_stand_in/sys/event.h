/* A stand-in for macOS's <sys/event.h> on Linux, declaring only what
 * appwarden's exit watch uses, with the values of Apple's header;
 * kqueue_stand_in.c implements it with the rules of macOS's kernel. */
#ifndef TESTS_MACOS_RULES_SYS_EVENT_H_
#define TESTS_MACOS_RULES_SYS_EVENT_H_

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kevent {
  uintptr_t ident; /* a pid for EVFILT_PROC, any number for EVFILT_USER */
  int16_t filter;
  uint16_t flags;
  uint32_t fflags;
  intptr_t data;
  void *udata;
};

#define EV_SET(kevp, a, b, c, d, e, f) \
  do {                                 \
    struct kevent *__kevp = (kevp);    \
    __kevp->ident = (a);               \
    __kevp->filter = (int16_t)(b);     \
    __kevp->flags = (uint16_t)(c);     \
    __kevp->fflags = (uint32_t)(d);    \
    __kevp->data = (e);                \
    __kevp->udata = (f);               \
  } while (0)

#define EVFILT_PROC (-5)
#define EVFILT_USER (-10)

#define EV_ADD 0x0001
#define EV_DELETE 0x0002
#define EV_ONESHOT 0x0010
#define EV_CLEAR 0x0020
#define EV_ERROR 0x4000
#define EV_EOF 0x8000

#define NOTE_EXIT 0x80000000U
#define NOTE_TRIGGER 0x01000000U

int kqueue(void);
int kevent(int kq, const struct kevent *changelist, int nchanges,
           struct kevent *eventlist, int nevents,
           const struct timespec *timeout);

#ifdef __cplusplus
}
#endif

#endif /* TESTS_MACOS_RULES_SYS_EVENT_H_ */
