/* Preloaded into the binary by the fault tests: every second read or write
 * fails with EINTR before doing anything, as if a signal had arrived, so any
 * call site that does not retry shows up as a failed or short run. */

#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static atomic_uint calls;

static int interrupt_now(void) { return (atomic_fetch_add(&calls, 1U) & 1U) == 0U; }

#define NEXT(name) ((name##_fn)dlsym(RTLD_NEXT, #name))

typedef ssize_t (*read_fn)(int, void*, size_t);
typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef ssize_t (*pread_fn)(int, void*, size_t, off_t);
typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);
typedef ssize_t (*pread64_fn)(int, void*, size_t, off_t);
typedef ssize_t (*pwrite64_fn)(int, const void*, size_t, off_t);
typedef ssize_t (*readv_fn)(int, const struct iovec*, int);
typedef ssize_t (*writev_fn)(int, const struct iovec*, int);

#define INTERRUPTIBLE(name, params, args) \
  ssize_t name params {                   \
    static name##_fn next;                \
    if (next == NULL) next = NEXT(name);  \
    if (interrupt_now()) {                \
      errno = EINTR;                      \
      return -1;                          \
    }                                     \
    return next args;                     \
  }

INTERRUPTIBLE(read, (int fd, void* buf, size_t n), (fd, buf, n))
INTERRUPTIBLE(write, (int fd, const void* buf, size_t n), (fd, buf, n))
INTERRUPTIBLE(pread, (int fd, void* buf, size_t n, off_t off), (fd, buf, n, off))
INTERRUPTIBLE(pwrite, (int fd, const void* buf, size_t n, off_t off), (fd, buf, n, off))
INTERRUPTIBLE(pread64, (int fd, void* buf, size_t n, off_t off), (fd, buf, n, off))
INTERRUPTIBLE(pwrite64, (int fd, const void* buf, size_t n, off_t off), (fd, buf, n, off))
INTERRUPTIBLE(readv, (int fd, const struct iovec* iov, int count), (fd, iov, count))
INTERRUPTIBLE(writev, (int fd, const struct iovec* iov, int count), (fd, iov, count))
