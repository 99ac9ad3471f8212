#pragma once
// Process start-up and the standard error stream.

#include <string_view>

namespace vexmark {

// Reopens any closed standard descriptor (0, 1, 2) on /dev/null and ignores the
// broken-pipe and file-size signals, so that a write to a closed pipe or beyond
// the file-size limit fails as an ordinary error.
void prepare_process();

// True when descriptor `fd` (0, 1 or 2) was closed when the process started and
// now stands on /dev/null. A table sent there would be lost without a word, so
// writers of standard output treat such a stream as closed.
bool standard_stream_was_closed(int fd);

// Writes a whole status line (or any text) to standard error; failures are ignored,
// since there is nowhere left to report them.
void print_status(std::string_view text);

}  // namespace vexmark
