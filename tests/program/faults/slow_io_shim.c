/* Preloaded into the binary by the fault tests to hold a run inside one stage:
 * every read or write on a descriptor whose path holds VEXMARK_SHIM_MATCH
 * first sleeps VEXMARK_SHIM_DELAY_MS milliseconds, or, when VEXMARK_SHIM_ERRNO
 * is set, fails with that error number instead. A file or directory made by
 * openat or mkdirat under a name holding VEXMARK_SHIM_HOLD_CREATED holds the
 * run for that long right after it is made, before the run can note it. A
 * signal sent meanwhile lands while the stage is at work, at a place the test
 * chooses. */

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

typedef ssize_t (*read_fn)(int, void*, size_t);
typedef ssize_t (*pread_fn)(int, void*, size_t, off_t);
typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef int (*openat_fn)(int, const char*, int, ...);
typedef int (*mkdirat_fn)(int, const char*, mode_t);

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

static void hold(void) {
  const char* delay = getenv("VEXMARK_SHIM_DELAY_MS");
  long ms = delay != NULL ? atol(delay) : 0;
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

/* 0 to go on with the call, -1 (errno set) to fail it. */
static int intercept(int fd) {
  if (!matches(fd)) return 0;
  const char* error = getenv("VEXMARK_SHIM_ERRNO");
  if (error != NULL && *error != '\0') {
    errno = atoi(error);
    return -1;
  }
  hold();
  return 0;
}

/* Holds the run when `name` was just made and is one the test waits on. */
static void after_create(const char* name, int made) {
  const char* pattern = getenv("VEXMARK_SHIM_HOLD_CREATED");
  if (!made || pattern == NULL || *pattern == '\0' || strstr(name, pattern) == NULL) return;
  int saved = errno;
  hold();
  errno = saved;
}

ssize_t read(int fd, void* buf, size_t n) {
  static read_fn next;
  if (next == NULL) next = (read_fn)dlsym(RTLD_NEXT, "read");
  if (intercept(fd) != 0) return -1;
  return next(fd, buf, n);
}

/* The scan's workers read a plain file by position. */
ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
  static pread_fn next;
  if (next == NULL) next = (pread_fn)dlsym(RTLD_NEXT, "pread");
  if (intercept(fd) != 0) return -1;
  return next(fd, buf, n, offset);
}

ssize_t pread64(int fd, void* buf, size_t n, off_t offset) {
  static pread_fn next;
  if (next == NULL) next = (pread_fn)dlsym(RTLD_NEXT, "pread64");
  if (intercept(fd) != 0) return -1;
  return next(fd, buf, n, offset);
}

ssize_t write(int fd, const void* buf, size_t n) {
  static write_fn next;
  if (next == NULL) next = (write_fn)dlsym(RTLD_NEXT, "write");
  if (intercept(fd) != 0) return -1;
  return next(fd, buf, n);
}

int openat(int dirfd, const char* name, int flags, ...) {
  static openat_fn next;
  if (next == NULL) next = (openat_fn)dlsym(RTLD_NEXT, "openat");
  mode_t mode = 0;
  if (flags & (O_CREAT | __O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  int fd = next(dirfd, name, flags, mode);
  after_create(name, fd >= 0 && (flags & O_CREAT) != 0);
  return fd;
}

int mkdirat(int dirfd, const char* name, mode_t mode) {
  static mkdirat_fn next;
  if (next == NULL) next = (mkdirat_fn)dlsym(RTLD_NEXT, "mkdirat");
  int result = next(dirfd, name, mode);
  after_create(name, result == 0);
  return result;
}
