/* Names the functions of a statically linked program that one run of it
   executes, in the order they first run: the lists that the build lays out
   together at the front of the program (cmake/startup_layout.cmake). The run
   is single-stepped, so the list is exact for this processor, the C library's
   choice of string functions and its start-up before main included. Processes
   that the program forks are followed until they execute another program;
   threads are not followed.

   Usage: bench_executed_functions PROGRAM [ARGUMENT...]
   The program's own output goes where this tool's goes; the names go to the
   file named by the environment variable EXECUTED_FUNCTIONS_OUT. */
#define _GNU_SOURCE
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

struct function {
  uint64_t start;
  uint64_t size;
  const char* name;
  int global;
  int executed;
};

static struct function* functions;
static size_t function_count;

static int ByStartThenGlobalFirst(const void* a, const void* b) {
  const struct function* left = a;
  const struct function* right = b;
  if (left->start != right->start) return left->start < right->start ? -1 : 1;
  return right->global - left->global;
}

/* Reads the function symbols of a fixed-address (ET_EXEC) ELF64 program. */
static int ReadFunctions(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return -1;
  const unsigned char* image =
      mmap(NULL, (size_t)status.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (image == MAP_FAILED) return -1;
  const Elf64_Ehdr* header = (const Elf64_Ehdr*)image;
  if (memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_type != ET_EXEC) {
    fprintf(stderr,
            "%s: not a statically linked, fixed-address ELF64 program\n", path);
    return -1;
  }
  const Elf64_Shdr* sections = (const Elf64_Shdr*)(image + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_SYMTAB) continue;
    const Elf64_Sym* symbols =
        (const Elf64_Sym*)(image + sections[i].sh_offset);
    const size_t count = sections[i].sh_size / sizeof *symbols;
    const char* names =
        (const char*)(image + sections[sections[i].sh_link].sh_offset);
    functions = calloc(count, sizeof *functions);
    if (functions == NULL) return -1;
    for (size_t s = 0; s < count; ++s) {
      const int type = ELF64_ST_TYPE(symbols[s].st_info);
      if ((type != STT_FUNC && type != STT_GNU_IFUNC) ||
          symbols[s].st_size == 0) {
        continue;
      }
      functions[function_count++] = (struct function){
          symbols[s].st_value, symbols[s].st_size, names + symbols[s].st_name,
          ELF64_ST_BIND(symbols[s].st_info) != STB_LOCAL, 0};
    }
    qsort(functions, function_count, sizeof *functions, ByStartThenGlobalFirst);
    return 0;
  }
  fprintf(stderr, "%s: has no symbol table\n", path);
  return -1;
}

/* The function holding `address`, under its global name where it has one. */
static struct function* FunctionAt(uint64_t address) {
  size_t low = 0;
  size_t high = function_count;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (functions[middle].start <= address) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  /* The last function that starts at or before `address`; aliases share a
     start, and the first of them is the global one. */
  if (low == 0) return NULL;
  size_t i = low - 1;
  while (i > 0 && functions[i - 1].start == functions[i].start) --i;
  for (size_t alias = i; alias < low; ++alias) {
    if (address < functions[alias].start + functions[alias].size) {
      return &functions[i];
    }
  }
  return NULL;
}

/* The address of the next instruction of a stopped tracee. */
static int ProgramCounter(pid_t pid, uint64_t* address) {
  struct user_regs_struct registers;
  struct iovec vector = {&registers, sizeof registers};
  if (ptrace(PTRACE_GETREGSET, pid, (void*)NT_PRSTATUS, &vector) != 0)
    return -1;
#if defined(__x86_64__)
  *address = registers.rip;
#elif defined(__aarch64__)
  *address = registers.pc;
#else
#error "name this processor's program counter"
#endif
  return 0;
}

int main(int argc, char** argv) {
  const char* out_path = getenv("EXECUTED_FUNCTIONS_OUT");
  if (argc < 2 || out_path == NULL) {
    fprintf(stderr,
            "usage: EXECUTED_FUNCTIONS_OUT=FILE %s PROGRAM [ARGUMENT...]\n",
            argv[0]);
    return 2;
  }
  if (ReadFunctions(argv[1]) != 0) return 1;
  FILE* out = fopen(out_path, "w");
  if (out == NULL) {
    perror(out_path);
    return 1;
  }

  const pid_t program = fork();
  if (program < 0) return 1;
  if (program == 0) {
    if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) _exit(126);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status;
  if (waitpid(program, &status, 0) != program || !WIFSTOPPED(status)) return 1;
  ptrace(PTRACE_SETOPTIONS, program, NULL,
         (void*)(PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACEEXEC |
                 PTRACE_O_EXITKILL));
  ptrace(PTRACE_SINGLESTEP, program, NULL, NULL);

  /* A forked process runs alone, its parent held at the fork, until it
     executes another program or ends: the list is then the same from run to
     run. A new process's first stop can come before its parent's report of
     the fork, and it waits for that report. */
  pid_t held_parents[64];
  int held_count = 0;
  pid_t focus = -1;
  pid_t early_child = 0;
  int program_status = 0;
  for (;;) {
    const pid_t pid = waitpid(focus, &status, __WALL);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break; /* ECHILD: every traced process has ended or been let go. */
    }
    const int event = status >> 16;
    int leaves = WIFEXITED(status) || WIFSIGNALED(status);
    if (!leaves && event == PTRACE_EVENT_EXEC) {
      /* It runs another program now: not ours to list. */
      ptrace(PTRACE_DETACH, pid, NULL, NULL);
      leaves = 1;
    }
    if (leaves) {
      if (pid == program) program_status = status;
      if (pid == focus) {
        /* The parent runs on, alone too if it was itself forked. */
        const pid_t parent = held_parents[--held_count];
        focus = held_count > 0 ? parent : -1;
        ptrace(PTRACE_SINGLESTEP, parent, NULL, NULL);
      }
      continue;
    }
    if ((event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK) &&
        held_count < (int)(sizeof held_parents / sizeof *held_parents)) {
      unsigned long child;
      ptrace(PTRACE_GETEVENTMSG, pid, NULL, &child);
      held_parents[held_count++] = pid;
      focus = (pid_t)child;
      if (early_child == focus) {
        early_child = 0;
        ptrace(PTRACE_SINGLESTEP, focus, NULL, NULL);
      }
      continue;
    }
    if (focus == -1 && pid != program && WSTOPSIG(status) == SIGSTOP &&
        early_child == 0) {
      early_child = pid;
      continue;
    }
    int deliver = 0;
    const int signal_number = WSTOPSIG(status);
    if (event == 0 && signal_number != SIGTRAP && signal_number != SIGSTOP) {
      deliver = signal_number;
    }
    uint64_t address;
    if (ProgramCounter(pid, &address) == 0) {
      struct function* function = FunctionAt(address);
      if (function != NULL && !function->executed) {
        function->executed = 1;
        fprintf(out, "%s\n", function->name);
      }
    }
    ptrace(PTRACE_SINGLESTEP, pid, NULL, (void*)(intptr_t)deliver);
  }
  if (fclose(out) != 0) return 1;
  if (WIFEXITED(program_status)) return WEXITSTATUS(program_status);
  return 128 + WTERMSIG(program_status);
}
