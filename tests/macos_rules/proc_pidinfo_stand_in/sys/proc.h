/* A stand-in for macOS's <sys/proc.h> on Linux: the process states, with the
 * values of Apple's header. */
#ifndef TESTS_MACOS_RULES_SYS_PROC_H_
#define TESTS_MACOS_RULES_SYS_PROC_H_

#define SIDL 1
#define SRUN 2
#define SSLEEP 3
#define SSTOP 4
#define SZOMB 5

#endif /* TESTS_MACOS_RULES_SYS_PROC_H_ */
