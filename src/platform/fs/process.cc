#include "platform/fs/process.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace vexmark {

namespace {
bool closed_at_start[3] = {false, false, false};
}  // namespace

bool standard_stream_was_closed(int fd) { return fd >= 0 && fd <= 2 && closed_at_start[fd]; }

void prepare_process() {
  // A closed 0, 1 or 2 would otherwise be handed out by the next open() and a
  // file we create could receive our status lines or tables.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      closed_at_start[fd] = true;
      int null_fd = ::open("/dev/null", O_RDWR);
      if (null_fd >= 0 && null_fd != fd) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
      }
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  // A write beyond the file-size limit (ulimit -f) then fails with EFBIG, as a
  // full disk does, and the temporary file goes with the error; the signal's
  // default action would end the run on the spot and leave the file behind.
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace vexmark
