/* A stand-in for macOS's <libproc.h> on Linux, declaring only what ptyhost's
 * macOS pieces call; libproc_stand_in.c implements it over /proc with the
 * rules of macOS's kernel. */
#ifndef TESTS_MACOS_RULES_LIBPROC_H_
#define TESTS_MACOS_RULES_LIBPROC_H_

#ifdef __cplusplus
extern "C" {
#endif

/* Fills `buffer` with the ids of all processes, zombies included, and returns
 * how many; with no buffer, returns their number plus 20. */
int proc_listallpids(void *buffer, int buffersize);

#ifdef __cplusplus
}
#endif

#endif /* TESTS_MACOS_RULES_LIBPROC_H_ */
