#pragma once
// A shared library loaded when the run first needs it, rather than linked:
// a library that only some runs call, with those it needs in turn, is then
// not mapped and relocated at the start of every run.

#include <string>

namespace vexmark {

class LoadedLibrary {
 public:
  // Loads the library `soname` ("libcurl.so.4"). It stays loaded to the end
  // of the process, since its functions may be called until then.
  explicit LoadedLibrary(const char* soname);
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // The library's function `name`, of the type of the declaration `Function`;
  // none when the library could not be loaded or has no such function.
  template <typename Function>
  Function* function(const char* name) const {
    return reinterpret_cast<Function*>(symbol(name));
  }

  // Why the library could not be loaded, as the loader says it; empty once loaded.
  const std::string& error() const { return error_; }

 private:
  void* symbol(const char* name) const;

  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace vexmark

// In a function that stands in for the library's function `name` (same name,
// same declaration): `target`, the library's own, looked up once, on the
// first call; null when it cannot be had. `library` gives the LoadedLibrary.
#define VEXMARK_LOADED_FUNCTION(library, name) \
  static auto* const target = (library).function<decltype(::name)>(#name)
