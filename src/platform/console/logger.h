#pragma once
// The logger on standard error.

#include <string_view>

namespace vexmark {

// The environment variable that sets the logger's filter, in spdlog's level
// syntax ("debug", "info", "off", or "name=level,..."); only errors pass by default.
inline constexpr const char* LOG_FILTER_VARIABLE = "VEXMARK_LOG";

// Installs the default logger on standard error with its filter from the environment.
void install_logger();

// A record of the debug level: what a run decided that is worth seeing only
// when asked for (VEXMARK_LOG=debug).
void log_debug(std::string_view message);

}  // namespace vexmark
