/*
 * Opens a library with all its symbols resolved at once and keeps the loader's reason on failure,
 * after which each lookup gives null.
 */
#include "platform/core/loaded_library.h"

#include <dlfcn.h>

namespace vexmark {

LoadedLibrary::LoadedLibrary(const char* soname) : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ != nullptr) return;
  const char* error = ::dlerror();
  error_ = error != nullptr ? error : std::string(soname) + ": cannot be loaded";
}

void* LoadedLibrary::symbol(const char* name) const {
  return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace vexmark
