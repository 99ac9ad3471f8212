# The check of the scanner's row matchers, for the scan tests and the row_match
# fuzz target; the fuzz flavour builds no tests, so its CMakeLists includes this too.
include_guard(GLOBAL)
add_library(vexmark_scan_check STATIC ${CMAKE_CURRENT_LIST_DIR}/row_patterns_check.cc)
target_include_directories(vexmark_scan_check PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(vexmark_scan_check PUBLIC vexmark_scan PRIVATE vexmark_warnings)
