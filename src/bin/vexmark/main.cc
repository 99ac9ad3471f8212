// vexmark: the world database's creature resistances as a JSON and a compact binary table.

#include "bin/vexmark/args.h"
#include "bin/vexmark/run.h"
#include "platform/console/logger.h"
#include "platform/console/progress.h"
#include "platform/console/status_line.h"
#include "platform/core/error.h"
#include "platform/fs/process.h"
#include "platform/fs/signal_cleanup.h"
#include "platform/io/thread.h"

int main(int argc, char** argv) {
  vexmark::prepare_process();
  vexmark::install_signal_cleanup(vexmark::end_progress_line_after_signal);
  vexmark::install_logger();
  // A table or a line that outgrows memory on this thread ends as it does on
  // the run's other threads: with the error report, not an abort.
  const vexmark::Status status =
      vexmark::catching_bad_alloc([&] { return vexmark::run(vexmark::parse_args(argc, argv)); });
  if (!status) {
    vexmark::print_status(vexmark::format_error_report(status.error()));
    return 1;
  }
  return 0;
}
