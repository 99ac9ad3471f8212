# Warning, sanitizer and hardening flags, each carried by an interface target,
# so that they reach the project's own targets and nothing else (GoogleTest and
# the system headers are built or read without them). vexmark_warnings, which
# every project target links, brings the other two along; the C shims of the
# fault tests, which take no C++ warnings, link those two themselves.
add_library(vexmark_warnings INTERFACE)
target_compile_options(vexmark_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
# The test command builds with warnings as errors, so that a warning stops CI
# instead of scrolling past; a developer's build only shows them.
if(VEXMARK_WERROR)
  target_compile_options(vexmark_warnings INTERFACE -Werror)
endif()

add_library(vexmark_sanitize INTERFACE)
if(VEXMARK_SANITIZE)
  target_compile_options(vexmark_sanitize INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vexmark_sanitize INTERFACE -fsanitize=address,undefined)
endif()

# The shipped binary gets the hardening Debian gives its own packages.
add_library(vexmark_hardening INTERFACE)
if(NOT VEXMARK_SANITIZE AND NOT VEXMARK_FUZZ)
  target_compile_options(vexmark_hardening INTERFACE
    -fstack-protector-strong $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  target_link_options(vexmark_hardening INTERFACE -Wl,-z,relro,-z,now)
endif()

target_link_libraries(vexmark_warnings INTERFACE vexmark_sanitize vexmark_hardening)
