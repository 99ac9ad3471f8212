#include "platform/zip/decoder.h"

#include <algorithm>
#include <string>

namespace vexmark {

Result<std::size_t> CompressedInput::read(void* buffer, std::size_t size) {
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_));
  if (size == 0) return std::size_t{0};
  TRY_ASSIGN(std::size_t n, source_->read_at(buffer, size, offset_));
  // The reader checked that the data lies inside the source, so a short source
  // here means the file shrank or lied about its size.
  if (n == 0) return truncated_data_error();
  offset_ += n;
  remaining_ -= n;
  return n;
}

Result<bool> InputBuffer::fill() {
  if (begin_ < end_) return true;
  TRY_ASSIGN(std::size_t n, input_.read(buffer_.data(), buffer_.size()));
  begin_ = 0;
  end_ = n;
  return n > 0;
}

Error corrupt_data_error(std::string_view method_name, std::string_view detail) {
  std::string message = "invalid ZIP archive: corrupt " + std::string(method_name) + " data";
  if (!detail.empty()) message += " (" + std::string(detail) + ")";
  return Error(message);
}

Error start_error(std::string_view method_name) {
  return Error("cannot start the " + std::string(method_name) + " decoder");
}

}  // namespace vexmark
