#pragma once
// The logger on standard error.

namespace vexmark {

// The environment variable that sets the logger's filter, in spdlog's level
// syntax ("debug", "info", "off", or "name=level,..."); only errors pass by default.
inline constexpr const char* LOG_FILTER_VARIABLE = "VEXMARK_LOG";

// Installs the default logger on standard error with its filter from the environment.
void install_logger();

}  // namespace vexmark
