// Preloaded (LD_PRELOAD) into the tunnel driver by the throughput benchmark: counts every
// call that allocates heap memory. On SIGUSR1 it writes the count, one decimal line, to
// the file named by NUVRA_ALLOC_COUNT_FILE, through a temporary file and rename() so a
// reader never sees half a number. Only async-signal-safe calls run in the handler.
// Without NUVRA_ALLOC_COUNT_FILE it still counts but installs no handler.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// glibc's own entry points, so the counted functions need no dlsym (which allocates).
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* pointer, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

static atomic_ulong allocations;
static char count_path[1024];
static char temporary_path[1024 + 8];

static void counted(void) { atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed); }

void* malloc(size_t size) {
  counted();
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  counted();
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
  counted();
  return __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size) {
  counted();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  counted();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  counted();
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == NULL) return ENOMEM;
  *out = pointer;
  return 0;
}

static void write_count(int signal_number) {
  (void)signal_number;
  const int saved_errno = errno;
  unsigned long value = atomic_load_explicit(&allocations, memory_order_relaxed);
  char digits[24];
  size_t length = 0;
  do {
    digits[length++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char line[25];
  for (size_t i = 0; i < length; ++i) line[i] = digits[length - 1 - i];
  line[length] = '\n';
  const int fd = open(temporary_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const ssize_t written = write(fd, line, length + 1);
    close(fd);
    if (written == (ssize_t)(length + 1)) rename(temporary_path, count_path);
  }
  errno = saved_errno;
}

__attribute__((constructor)) static void install_count_handler(void) {
  const char* path = getenv("NUVRA_ALLOC_COUNT_FILE");
  if (path == NULL || strlen(path) >= sizeof count_path) return;
  memcpy(count_path, path, strlen(path) + 1);
  snprintf(temporary_path, sizeof temporary_path, "%s.tmp", count_path);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = write_count;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, NULL);
}
