#pragma once
// Sends this process's standard error to a temporary file while in scope.

#include <unistd.h>

#include <cstdio>
#include <string>

namespace vexmark::testing {

class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()), saved_(::dup(2)) { ::dup2(::fileno(file_), 2); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  ~StderrCapture() {
    ::dup2(saved_, 2);
    ::close(saved_);
    std::fclose(file_);
  }

  // Everything written to standard error so far.
  std::string text() const {
    std::string out;
    char buffer[4096];
    for (off_t offset = 0;;) {
      const ssize_t n = ::pread(::fileno(file_), buffer, sizeof buffer, offset);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
      offset += n;
    }
    return out;
  }

 private:
  std::FILE* file_;
  int saved_;
};

}  // namespace vexmark::testing
