/* kqueue and kevent as macOS's kernel answers them, for the two filters that
 * appwarden's exit watch registers, over Linux's epoll, pidfds and eventfds.
 * Each rule cites the function of Apple's published kernel source (XNU,
 * bsd/kern/kern_event.c) that it models:
 *  - A registration is one knote per identifier and filter. EV_ADD of one
 *    that exists does not attach it anew: kevent_register hands the change to
 *    the filter's f_touch, and filt_proctouch only takes the new flags, so the
 *    knote stays on the process it was attached to, even one that has exited.
 *  - EVFILT_PROC, EV_ADD (filt_procattach): the process is found with
 *    proc_find, which finds no process that has exited (a zombie), so an
 *    identifier without a live process gives ESRCH. Here the knote holds a
 *    pidfd, which keeps to that very process whatever later holds the pid.
 *  - NOTE_EXIT (filt_procevent): the knote fires when its process exits, and
 *    is marked EV_EOF | EV_ONESHOT, so it is dropped once reported. Its report
 *    stays queued until a kevent collects it, and EV_DELETE drops knote and
 *    report alike.
 *  - EVFILT_USER (filt_useradd, filt_usertouch): NOTE_TRIGGER fires it; with
 *    EV_CLEAR it is reset once reported. An eventfd holds the trigger.
 *  - kevent with no room for events reports a failed change as -1 and errno
 *    (kevent_register's error, returned by kevent_internal when no event list
 *    can carry it).
 * A kqueue is an epoll descriptor; since the stand-in cannot see it closed, a
 * kqueue whose descriptor number comes back from kqueue() drops what the
 * closed one still held. Several threads may call kevent on one kqueue, as
 * appwarden's does: its knotes are looked up by number under a lock, never
 * reached through a pointer that another thread may have freed. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "proc_stat.h"
#include "sys/event.h"

enum { kMaxQueues = 1024, kMaxKnotes = 256 };

struct Knote {
  int used;
  uint64_t number; /* the epoll data that names it */
  uintptr_t ident;
  int16_t filter;
  uint16_t flags; /* EV_CLEAR */
  uint32_t fflags;
  void *udata;
  int fd; /* the pidfd or eventfd */
};

struct Queue {
  int used;
  uint64_t next_number;
  struct Knote knotes[kMaxKnotes];
};

static struct Queue queues[kMaxQueues];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static struct Knote *Find(struct Queue *queue, uintptr_t ident,
                          int16_t filter) {
  for (int i = 0; i < kMaxKnotes; ++i) {
    struct Knote *knote = &queue->knotes[i];
    if (knote->used && knote->ident == ident && knote->filter == filter)
      return knote;
  }
  return NULL;
}

static void Drop(int kq, struct Knote *knote) {
  epoll_ctl(kq, EPOLL_CTL_DEL, knote->fd, NULL);
  close(knote->fd);
  memset(knote, 0, sizeof *knote);
}

int kqueue(void) {
  const int kq = epoll_create1(EPOLL_CLOEXEC);
  if (kq < 0) return -1;
  if (kq >= kMaxQueues) {
    close(kq);
    errno = EMFILE;
    return -1;
  }
  pthread_mutex_lock(&lock);
  struct Queue *queue = &queues[kq];
  for (int i = 0; i < kMaxKnotes; ++i) {
    /* Left by a kqueue closed before: its descriptors are still open. */
    if (queue->knotes[i].used) close(queue->knotes[i].fd);
  }
  memset(queue, 0, sizeof *queue);
  queue->used = 1;
  pthread_mutex_unlock(&lock);
  return kq;
}

/* Applies one change; 0, or an errno. Called with the lock held. */
static int Change(int kq, struct Queue *queue, const struct kevent *change) {
  struct Knote *knote = Find(queue, change->ident, change->filter);
  if (change->flags & EV_DELETE) {
    if (knote == NULL) return ENOENT;
    Drop(kq, knote);
    return 0;
  }
  if (change->filter != EVFILT_PROC && change->filter != EVFILT_USER)
    return EINVAL;
  if (knote == NULL && (change->flags & EV_ADD)) {
    int fd;
    if (change->filter == EVFILT_PROC) {
      const pid_t pid = (pid_t)change->ident;
      /* proc_find's rule: no process that has exited. */
      if (ProcessHasExited(pid)) return ESRCH;
      fd = (int)syscall(SYS_pidfd_open, pid, 0);
      if (fd < 0) return ESRCH;
    } else {
      fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (fd < 0) return ENOMEM;
    }
    for (int i = 0; i < kMaxKnotes && knote == NULL; ++i) {
      if (!queue->knotes[i].used) knote = &queue->knotes[i];
    }
    if (knote == NULL) {
      close(fd);
      return ENOMEM;
    }
    knote->used = 1;
    knote->number = ++queue->next_number;
    knote->ident = change->ident;
    knote->filter = change->filter;
    knote->fd = fd;
    struct epoll_event interest = {.events = EPOLLIN,
                                   .data.u64 = knote->number};
    epoll_ctl(kq, EPOLL_CTL_ADD, fd, &interest);
  }
  if (knote == NULL) return ENOENT;
  /* An existing knote is only touched: new flags, the same process. */
  knote->flags = change->flags & EV_CLEAR;
  knote->udata = change->udata;
  if (change->filter == EVFILT_USER) {
    if (change->fflags & NOTE_TRIGGER) {
      const uint64_t one = 1;
      if (write(knote->fd, &one, sizeof one) < 0) return EIO;
    }
  } else {
    knote->fflags = change->fflags;
  }
  return 0;
}

/* The report of the knote named `number`, when it has one; drops a process's
 * knote, which fires once, and resets a cleared user event. */
static int Collect(int kq, struct Queue *queue, uint64_t number,
                   struct kevent *event) {
  for (int i = 0; i < kMaxKnotes; ++i) {
    struct Knote *knote = &queue->knotes[i];
    if (!knote->used || knote->number != number) continue;
    if (knote->filter == EVFILT_PROC) {
      EV_SET(event, knote->ident, EVFILT_PROC, EV_EOF | EV_ONESHOT, NOTE_EXIT,
             0, knote->udata);
      Drop(kq, knote);
      return 1;
    }
    uint64_t count;
    if (knote->flags & EV_CLEAR) {
      if (read(knote->fd, &count, sizeof count) < 0) return 0;
    }
    EV_SET(event, knote->ident, EVFILT_USER, knote->flags, NOTE_TRIGGER, 0,
           knote->udata);
    return 1;
  }
  return 0; /* deleted meanwhile */
}

int kevent(int kq, const struct kevent *changelist, int nchanges,
           struct kevent *eventlist, int nevents,
           const struct timespec *timeout) {
  if (kq < 0 || kq >= kMaxQueues || !queues[kq].used) {
    errno = EBADF;
    return -1;
  }
  struct Queue *queue = &queues[kq];
  pthread_mutex_lock(&lock);
  for (int i = 0; i < nchanges; ++i) {
    const int error = Change(kq, queue, &changelist[i]);
    if (error != 0) {
      pthread_mutex_unlock(&lock);
      errno = error;
      return -1;
    }
  }
  pthread_mutex_unlock(&lock);
  if (nevents <= 0) return 0;
  const int milliseconds =
      timeout == NULL
          ? -1
          : (int)(timeout->tv_sec * 1000 + timeout->tv_nsec / 1000000);
  for (;;) {
    struct epoll_event ready[16];
    const int count =
        epoll_wait(kq, ready, nevents < 16 ? nevents : 16, milliseconds);
    if (count < 0) return -1;
    int reported = 0;
    pthread_mutex_lock(&lock);
    for (int i = 0; i < count; ++i) {
      reported += Collect(kq, queue, ready[i].data.u64, &eventlist[reported]);
    }
    pthread_mutex_unlock(&lock);
    if (reported > 0 || count == 0) return reported;
  }
}
