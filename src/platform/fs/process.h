#pragma once
// Process start-up: the standard descriptors and the signals that would end a
// run without its error report.

namespace vexmark {

// Reopens any closed standard descriptor (0, 1, 2) on /dev/null and ignores the
// broken-pipe and file-size signals, so that a write to a closed pipe or beyond
// the file-size limit fails as an ordinary error.
void prepare_process();

// True when descriptor `fd` (0, 1 or 2) was closed when the process started and
// now stands on /dev/null. A table sent there would be lost without a word, so
// writers of standard output treat such a stream as closed.
bool standard_stream_was_closed(int fd);

}  // namespace vexmark
