/* Preloaded into the binary by the fault tests to hold a run inside one stage:
 * every read or write on a descriptor whose path holds VEXMARK_SHIM_MATCH
 * first sleeps VEXMARK_SHIM_DELAY_MS milliseconds, or, when VEXMARK_SHIM_ERRNO
 * is set, fails with that error number instead. A signal sent meanwhile lands
 * while the stage is at work, at a place the test chooses. */

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

typedef ssize_t (*read_fn)(int, void*, size_t);
typedef ssize_t (*write_fn)(int, const void*, size_t);

static int matches(int fd) {
  const char* pattern = getenv("VEXMARK_SHIM_MATCH");
  if (pattern == NULL || *pattern == '\0') return 0;
  char link[64];
  char target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return 0;
  target[n] = '\0';
  return strstr(target, pattern) != NULL;
}

/* 0 to go on with the call, -1 (errno set) to fail it. */
static int intercept(int fd) {
  if (!matches(fd)) return 0;
  const char* error = getenv("VEXMARK_SHIM_ERRNO");
  if (error != NULL && *error != '\0') {
    errno = atoi(error);
    return -1;
  }
  const char* delay = getenv("VEXMARK_SHIM_DELAY_MS");
  long ms = delay != NULL ? atol(delay) : 0;
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, NULL);
  return 0;
}

ssize_t read(int fd, void* buf, size_t n) {
  static read_fn next;
  if (next == NULL) next = (read_fn)dlsym(RTLD_NEXT, "read");
  if (intercept(fd) != 0) return -1;
  return next(fd, buf, n);
}

ssize_t write(int fd, const void* buf, size_t n) {
  static write_fn next;
  if (next == NULL) next = (write_fn)dlsym(RTLD_NEXT, "write");
  if (intercept(fd) != 0) return -1;
  return next(fd, buf, n);
}
