#include "platform/io/buffered_writer.h"

namespace vexmark {

BufferedWriter::BufferedWriter(File& file, std::size_t capacity) : file_(file), capacity_(capacity) {
  buffer_.reserve(capacity_);
}

Status BufferedWriter::write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > capacity_) {
    TRY(flush());
    // A piece larger than the whole buffer gains nothing from being copied.
    if (bytes.size() >= capacity_) return file_.write_all(bytes);
  }
  buffer_.append(bytes);
  return {};
}

Status BufferedWriter::flush() {
  if (buffer_.empty()) return {};
  // The buffer is emptied even when the write fails: those bytes are lost
  // either way, and a later flush must not send them a second time.
  Status written = file_.write_all(buffer_);
  buffer_.clear();
  return written;
}

}  // namespace vexmark
