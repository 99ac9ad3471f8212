// vexmark: the world database's creature resistances as a JSON and a compact binary table.

#include <new>

#include "bin/vexmark/args.h"
#include "bin/vexmark/run.h"
#include "platform/logger.h"
#include "platform/process.h"
#include "platform/signal_cleanup.h"

int main(int argc, char** argv) {
  vexmark::prepare_process();
  vexmark::install_signal_cleanup();
  vexmark::install_logger();
  const vexmark::Args args = vexmark::parse_args(argc, argv);
  try {
    const vexmark::Status status = vexmark::run(args);
    if (!status) {
      vexmark::print_status(vexmark::format_error_report(status.error()));
      return 1;
    }
  } catch (const std::bad_alloc&) {
    // The one failure that is not an error value: a table or a line that
    // outgrows memory still ends with a report, not an abort.
    vexmark::print_status("Error: Cannot allocate memory\n");
    return 1;
  }
  return 0;
}
