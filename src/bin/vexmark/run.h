#pragma once
// The run driver: the stages in order, and the files it removes.

#include "bin/vexmark/args.h"
#include "platform/core/error.h"

namespace vexmark {

// Runs the whole job once: select the SQL dump (download and extract, extract a
// local archive, named so or known by its first bytes, or take a local dump),
// scan, finish, write, clean up, and print the closing line. Stops at the first
// failure. The local routes remove nothing then: a local archive's dump stays
// once its extraction completed. The download route works in a private
// directory of the working directory, which goes at the end, failure or not,
// with what it holds; with -k, what was completed moves out into the working
// directory first, unless keeping one of its names was refused.
Status run(const Args& args);

}  // namespace vexmark
