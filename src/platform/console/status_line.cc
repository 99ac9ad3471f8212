#include "platform/console/status_line.h"

#include <unistd.h>

#include "platform/fs/file.h"

namespace vexmark {

void print_status(std::string_view text) {
  // A failure is dropped: there is nowhere left to report it.
  (void)write_all(STDERR_FILENO, text);
}

}  // namespace vexmark
