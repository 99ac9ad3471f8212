// libarchive, loaded the first time one of its functions is called: only an
// entry compressed with PPMd needs it (ppmd.cc), and it brings a
// dozen libraries of its own (libxml2 and ICU among them) that every other
// run would map and relocate at start. The functions the decoder calls are
// defined here and forward to the library's own; a library that cannot be
// loaded makes each fail as libarchive fails on a fatal error, and the
// loader's text is the error's.

#include <archive.h>

#include <cstdarg>
#include <cstdio>

#include "platform/core/loaded_library.h"

namespace {

const vexmark::LoadedLibrary& libarchive() {
  static const vexmark::LoadedLibrary loaded("libarchive.so.13");
  return loaded;
}

}  // namespace

extern "C" {

struct archive* archive_read_new() {
  VEXMARK_LOADED_FUNCTION(libarchive(), archive_read_new);
  return target != nullptr ? target() : nullptr;
}

int archive_read_free(struct archive* reader) {
  VEXMARK_LOADED_FUNCTION(libarchive(), archive_read_free);
  return target != nullptr ? target(reader) : ARCHIVE_FATAL;
}

int archive_read_support_format_zip_streamable(struct archive* reader) {
  VEXMARK_LOADED_FUNCTION(libarchive(), archive_read_support_format_zip_streamable);
  return target != nullptr ? target(reader) : ARCHIVE_FATAL;
}

int archive_read_set_format_option(struct archive* reader, const char* module, const char* option,
                                   const char* value) {
  VEXMARK_LOADED_FUNCTION(libarchive(), archive_read_set_format_option);
  return target != nullptr ? target(reader, module, option, value) : ARCHIVE_FATAL;
}

int archive_read_open(struct archive* reader, void* client, archive_open_callback* open,
                      archive_read_callback* read, archive_close_callback* close) {
  VEXMARK_LOADED_FUNCTION(libarchive(), archive_read_open);
  return target != nullptr ? target(reader, client, open, read, close) : ARCHIVE_FATAL;
}

int archive_read_next_header(struct archive* reader, struct archive_entry** entry) {
  VEXMARK_LOADED_FUNCTION(libarchive(), archive_read_next_header);
  return target != nullptr ? target(reader, entry) : ARCHIVE_FATAL;
}

int archive_read_data_block(struct archive* reader, const void** block, size_t* size, la_int64_t* offset) {
  VEXMARK_LOADED_FUNCTION(libarchive(), archive_read_data_block);
  return target != nullptr ? target(reader, block, size, offset) : ARCHIVE_FATAL;
}

const char* archive_error_string(struct archive* reader) {
  VEXMARK_LOADED_FUNCTION(libarchive(), archive_error_string);
  return target != nullptr ? target(reader) : libarchive().error().c_str();
}

// libarchive has no form of it that takes a va_list: the message is made here.
void archive_set_error(struct archive* reader, int number, const char* format, ...) {
  VEXMARK_LOADED_FUNCTION(libarchive(), archive_set_error);
  if (target == nullptr) return;
  char message[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  target(reader, number, "%s", message);
}

}  // extern "C"
