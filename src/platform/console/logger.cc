/*
 * Sets up spdlog's default logger on standard error and passes debug records to it.
 */
#include "platform/console/logger.h"

#include <cstdlib>
#include <string>

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace vexmark {

void install_logger() {
  auto logger = spdlog::stderr_logger_st("vexmark");
  spdlog::set_default_logger(logger);
  // Comes before the environment's filter, which can then override it.
  spdlog::set_level(spdlog::level::err);
  if (const char* filter = std::getenv(LOG_FILTER_VARIABLE)) {
    spdlog::cfg::helpers::load_levels(filter);
  }
}

// Passed as an argument, so braces in the message stay literal.
void log_debug(std::string_view message) { spdlog::debug("{}", message); }

}  // namespace vexmark
