/* Preloaded into the binary by the fault tests: pthread_create fails with
 * EAGAIN, as it does under a limit on processes or on address space, once
 * VEXMARK_SHIM_THREADS threads (none when unset) have been started. */

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>

typedef int (*pthread_create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static atomic_int calls;

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  static pthread_create_fn next;
  if (next == NULL) next = (pthread_create_fn)dlsym(RTLD_NEXT, "pthread_create");
  const char* allowed = getenv("VEXMARK_SHIM_THREADS");
  if (atomic_fetch_add(&calls, 1) >= (allowed != NULL ? atoi(allowed) : 0)) return EAGAIN;
  return next(thread, attr, start, arg);
}
